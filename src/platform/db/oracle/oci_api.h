/*
 * Declares the part of the Oracle Call Interface the program uses: integer aliases named after
 * OCI's types, opaque handle types, the constants passed to and returned by calls, and a table of
 * function pointers. Code calls OCI through api(), which fills the table from the client library
 * at run time and throws when the library or a symbol is missing. No OCI header or library is
 * needed to build.
 */
#pragma once
// The part of the Oracle Call Interface this program uses, declared here and
// resolved at run time from the client library (libclntsh.so of Oracle
// Instant Client), so the program builds and runs without Oracle installed.

#include <QString>
#include <cstddef>

namespace pelmar::db::oci
{

using sword = int;
using ub4 = unsigned int;
using sb4 = int;
using ub2 = unsigned short;
using sb2 = short;
using ub1 = unsigned char;
using OraText = unsigned char;

// Opaque handle types: only pointers to them are passed, and their contents are never read here.
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIBind;
struct OCIDefine;
struct OCISnapshot;
struct OCIParam;

// Return codes.
constexpr sword OCI_SUCCESS = 0;
// OCI_SUCCESS_WITH_INFO is success with a warning; OCI_NO_DATA ends a fetch.
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;

// Modes and flags.
constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_THREADED = 0x1;
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20;
constexpr ub2 OCI_FETCH_NEXT = 0x2;
// Character set id for UTF-8 text in and out of OCI.
constexpr ub2 OCI_AL32UTF8 = 873; // character set id

// Handle and descriptor types.
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;
// Descriptor type of the column descriptions that ParamGet returns and DescriptorFree releases.
constexpr ub4 OCI_DTYPE_PARAM = 53;

// Attributes.
constexpr ub4 OCI_ATTR_DATA_SIZE = 1;
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PRECISION = 5;
constexpr ub4 OCI_ATTR_SCALE = 6;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;

// Value of OCI_ATTR_STMT_TYPE for a query.
constexpr ub2 OCI_STMT_SELECT = 1;

// External data types.
constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BFLOAT = 21;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_AFC = 96;
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;
constexpr ub2 SQLT_RDD = 104;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_TIMESTAMP = 187;
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;

// The entry points, resolved with dlsym.
struct Api {
    // Each pointer must match its OCI function's signature exactly, since the cast in resolve
    // cannot check it and a mismatch corrupts the call.
    sword (*EnvNlsCreate)(OCIEnv** envp, ub4 mode, void* ctxp, void* (*malocfp)(void*, std::size_t),
                          void* (*ralocfp)(void*, void*, std::size_t), void (*mfreefp)(void*, void*),
                          std::size_t xtramem, void** usrmempp, ub2 charset, ub2 ncharset);
    // HandleAlloc allocates a handle of the given type under a parent handle; HandleFree releases
    // it by type.
    sword (*HandleAlloc)(const void* parent, void** handle, ub4 type, std::size_t xtramem, void** usrmempp);
    sword (*HandleFree)(void* handle, ub4 type);
    sword (*Logon2)(OCIEnv* env, OCIError* err, OCISvcCtx** svc, const OraText* user, ub4 userLength,
                    const OraText* password, ub4 passwordLength, const OraText* dbname, ub4 dbnameLength, ub4 mode);
    sword (*Logoff)(OCISvcCtx* svc, OCIError* err);
    sword (*ErrorGet)(void* handle, ub4 record, OraText* sqlstate, sb4* code, OraText* buf, ub4 size, ub4 type);
    sword (*StmtPrepare2)(OCISvcCtx* svc, OCIStmt** stmt, OCIError* err, const OraText* text, ub4 length,
                          const OraText* key, ub4 keyLength, ub4 language, ub4 mode);
    sword (*StmtRelease)(OCIStmt* stmt, OCIError* err, const OraText* key, ub4 keyLength, ub4 mode);
    sword (*StmtExecute)(OCISvcCtx* svc, OCIStmt* stmt, OCIError* err, ub4 iters, ub4 rowoff, const OCISnapshot* in,
                         OCISnapshot* out, ub4 mode);
    // Used with OCI_FETCH_NEXT to read rows forward only.
    sword (*StmtFetch2)(OCIStmt* stmt, OCIError* err, ub4 rows, ub2 orientation, sb4 offset, ub4 mode);
    sword (*ParamGet)(const void* handle, ub4 type, OCIError* err, void** param, ub4 position);
    sword (*DescriptorFree)(void* descriptor, ub4 type);
    sword (*AttrGet)(const void* handle, ub4 type, void* value, ub4* size, ub4 attribute, OCIError* err);
    sword (*AttrSet)(void* handle, ub4 type, void* value, ub4 size, ub4 attribute, OCIError* err);
    sword (*DefineByPos)(OCIStmt* stmt, OCIDefine** define, OCIError* err, ub4 position, void* value, sb4 size,
                         ub2 type, void* indicator, ub2* length, ub2* code, ub4 mode);
    sword (*BindByName)(OCIStmt* stmt, OCIBind** bind, OCIError* err, const OraText* name, sb4 nameLength, void* value,
                        sb4 size, ub2 type, void* indicator, ub2* length, ub2* code, ub4 maxarr, ub4* curele, ub4 mode);
    sword (*TransCommit)(OCISvcCtx* svc, OCIError* err, ub4 flags);
    sword (*TransRollback)(OCISvcCtx* svc, OCIError* err, ub4 flags);
    // Break interrupts a call in progress on the handle; Reset clears the interrupted state
    // afterwards.
    sword (*Break)(void* handle, OCIError* err);
    sword (*Reset)(void* handle, OCIError* err);
};

// The loaded entry points; throws ServerError (kind "EOraError") saying what
// to install when no usable client library is found. Loaded once, never
// unloaded.
const Api& api();

// The message for a missing client library.
QString missingLibraryMessage();

} // namespace pelmar::db::oci
