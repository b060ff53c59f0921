/* A tiny ODBC driver for tests of drivers that misbehave. It connects to
 * nothing and answers every statement itself, by the words in its text:
 *
 *   "crash"  aborts the process (SIGABRT) inside SQLExecDirect/SQLExecute;
 *   "sleep"  sleeps 60 s inside SQLExecDirect/SQLExecute, ignoring SQLCancel;
 *   "select" returns one row, one INTEGER column "v" holding 1;
 *   anything else succeeds without a result.
 *
 * Registered in a test's own odbcinst.ini (ODBCSYSINI/ODBCINSTINI); the
 * unixODBC driver manager maps the wide calls to these narrow ones. */

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Gives these functions default symbol visibility, so the driver manager can find them by name
   even if the library is built with hidden visibility. */
#define EXPORT __attribute__((visibility("default")))

/* Environment and connection handles hold no state that any function reads; each is a separate
   calloc block so SQLFreeHandle can release it with free. */
typedef struct {
    int kind;
} Env;
typedef struct {
    int kind;
} Dbc;
/* Statement state: the last text stored by keep, and the shape of the result that run or SQLTables
   set. */
typedef struct {
    int kind;
    /* Holds at most 4095 characters plus the terminator; keep cuts longer text, so a trigger word
       past that point is never seen. */
    char sql[4096];
    /* 1 after a statement whose text contains "select", otherwise 0; SQLNumResultCols reports it. */
    int columns;
    /* Rows SQLFetch may still return. It starts equal to columns, so a select gives exactly one
       row and anything else gives none. */
    int rowsLeft;
} Stmt;

/* Tests the words in a fixed order with case-sensitive substring search: text with both "crash"
   and "sleep" aborts, "SELECT" yields no result, and "selected" counts as a select. After a sleep
   the text is still checked for "select". */
static SQLRETURN run(Stmt* s)
{
    if (strstr(s->sql, "crash"))
        abort();
    /* Blocks the calling thread for the whole minute; SQLCancel returns at once without touching
       the statement, so nothing in this driver ends the wait early. */
    if (strstr(s->sql, "sleep"))
        sleep(60);
    /* Example: "select 1" gives columns 1 and rowsLeft 1; "insert into t" gives 0 and 0, so
       SQLFetch returns SQL_NO_DATA at once. */
    s->columns = strstr(s->sql, "select") ? 1 : 0;
    s->rowsLeft = s->columns;
    return SQL_SUCCESS;
}

/* Copies the statement text into s->sql so a later run (from SQLExecDirect or SQLExecute) can
   search it; each call replaces the previous text. */
static void keep(Stmt* s, SQLCHAR* text, SQLINTEGER length)
{
    /* SQL_NTS means the text ends at its terminator; any other length is taken as a byte count and
       may point into text that has no terminator. */
    size_t n = length == SQL_NTS ? strlen((const char*)text) : (size_t)length;
    /* Example: a length of 5000 is clipped to 4095, leaving room for the terminator written below. */
    if (n >= sizeof s->sql)
        n = sizeof s->sql - 1;
    memcpy(s->sql, text, n);
    s->sql[n] = 0;
}

/* Fills an ODBC text output. It copies as much of text as fits with a terminator and always
   reports the full length; small picks whether length points to an SQLSMALLINT or an SQLLEN.
   Example: "03.00" with room 4 stores "03." and reports 5. Truncation shows only as a reported
   length above room - 1; callers still return SQL_SUCCESS. */
static void putText(SQLPOINTER out, SQLLEN room, const char* text, void* length, int small)
{
    const size_t n = strlen(text);
    /* With a null buffer or a room of 0, nothing is written but the length is still reported, so a
       caller can ask for the size first. */
    if (out && room > 0) {
        const size_t k = n < (size_t)room - 1 ? n : (size_t)room - 1;
        memcpy(out, text, k);
        ((char*)out)[k] = 0;
    }
    if (length) {
        if (small)
            *(SQLSMALLINT*)length = (SQLSMALLINT)n;
        else
            *(SQLLEN*)length = (SQLLEN)n;
    }
}

/* The parent handle is ignored. calloc zeroes the block, so a new statement starts with empty
   text, no columns and no rows. Any other handle type, such as a descriptor, is refused with
   SQL_ERROR. */
EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    (void)input;
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = calloc(1, sizeof(Env));
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        *output = calloc(1, sizeof(Dbc));
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        *output = calloc(1, sizeof(Stmt));
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

/* Every handle comes from calloc in SQLAllocHandle, so one free releases any type and the type
   argument is not needed. */
EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    (void)type;
    free(handle);
    return SQL_SUCCESS;
}

/* Does nothing for any option: the statement keeps its text and counters until the next execute,
   SQLTables or free. */
EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option)
{
    (void)stmt;
    (void)option;
    return SQL_SUCCESS;
}

/* Attributes are accepted and forgotten, so asking for ODBC 3 behaviour always succeeds. */
EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    (void)env, (void)attr, (void)value, (void)length;
    return SQL_SUCCESS;
}

/* Echoes the given connection string back as the completed one. inLength is ignored and putText
   uses strlen, so in must end with a terminator. */
EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                          SQLSMALLINT outRoom, SQLSMALLINT* outLength, SQLUSMALLINT completion)
{
    (void)dbc, (void)window, (void)inLength, (void)completion;
    /* Writes the length as an SQLSMALLINT, matching the type of outLength. */
    putText(out, outRoom, (const char*)in, outLength, 1);
    return SQL_SUCCESS;
}

/* Any data source, user and password are accepted; nothing is checked or stored. */
EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                    SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength)
{
    (void)dbc, (void)dsn, (void)dsnLength, (void)user, (void)userLength, (void)password, (void)passwordLength;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    (void)dbc;
    return SQL_SUCCESS;
}

/* Answers four text info types; every other type is treated as a 32-bit number reading 0. */
EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT room,
                                    SQLSMALLINT* length)
{
    (void)dbc;
    switch (type) {
    case SQL_DRIVER_ODBC_VER:
        putText(value, room, "03.00", length, 1);
        return SQL_SUCCESS;
    case SQL_DRIVER_NAME:
        putText(value, room, "libpelmar_faulty_odbc.so", length, 1);
        return SQL_SUCCESS;
    case SQL_CATALOG_NAME:
        putText(value, room, "N", length, 1);
        return SQL_SUCCESS;
    case SQL_SEARCH_PATTERN_ESCAPE:
        putText(value, room, "\\", length, 1);
        return SQL_SUCCESS;
    default:
        /* Zeroes 4 bytes when room is 0 or at least 4, and only room bytes when room is 1 to 3;
           the reported length is 4 either way. Example: room 2 clears 2 bytes and still reports 4. */
        if (value)
            memset(value, 0, room >= 4 || room == 0 ? 4 : (size_t)room);
        if (length)
            *length = 4;
        return SQL_SUCCESS;
    }
}

EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    (void)dbc, (void)attr, (void)value, (void)length;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER room,
                                           SQLINTEGER* length)
{
    (void)dbc, (void)attr, (void)room;
    /* Every attribute reads as a 32-bit 0; SQL_ATTR_CONNECTION_DEAD answers SQL_CD_FALSE, so the
       connection always looks alive. */
    if (value)
        *(SQLUINTEGER*)value = attr == SQL_ATTR_CONNECTION_DEAD ? SQL_CD_FALSE : 0;
    if (length)
        *length = sizeof(SQLUINTEGER);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    (void)stmt, (void)attr, (void)value, (void)length;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    (void)type, (void)handle, (void)completion;
    return SQL_SUCCESS;
}

/* keep and then run in the same call, so a "crash" or "sleep" statement aborts or blocks inside
   SQLExecDirect itself. */
EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    Stmt* s = (Stmt*)stmt;
    keep(s, text, length);
    return run(s);
}

/* Only stores the text. The words take effect when SQLExecute is called, so preparing "crash" does
   not abort by itself. */
EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    keep((Stmt*)stmt, text, length);
    return SQL_SUCCESS;
}

/* Bound values are ignored and placeholders are never filled in, so a trigger word inside a
   parameter value has no effect. */
EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType,
                                          SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                                          SQLLEN room, SQLLEN* indicator)
{
    (void)stmt, (void)number, (void)io, (void)cType, (void)sqlType, (void)size, (void)digits, (void)value, (void)room,
        (void)indicator;
    return SQL_SUCCESS;
}

/* Runs whatever keep last stored and resets the row counter, so running a prepared select twice
   gives one row each time. With no prepared text the empty string runs and succeeds with no
   result. */
EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt)
{
    return run((Stmt*)stmt);
}

/* Returns without touching the statement, so an execute already sleeping on another thread still
   runs its full 60 seconds. */
EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt)
{
    (void)stmt; /* ignored on purpose */
    return SQL_SUCCESS;
}

/* Reports the count left by the last run or SQLTables, with no check that the statement was ever
   executed. */
EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns)
{
    *columns = (SQLSMALLINT)((Stmt*)stmt)->columns;
    return SQL_SUCCESS;
}

/* Always 0, even after an insert or update. */
EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count)
{
    (void)stmt;
    *count = 0;
    return SQL_SUCCESS;
}

/* Every column number gets the same description, an INTEGER named "v" with size 10 that may be
   null, matching the one column a select produces. */
EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT room,
                                        SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                        SQLSMALLINT* nullable)
{
    (void)stmt, (void)column;
    putText(name, room, "v", nameLength, 1);
    if (type)
        *type = SQL_INTEGER;
    if (size)
        *size = 10;
    if (digits)
        *digits = 0;
    if (nullable)
        *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
}

/* Every field of every column gets an empty text and a numeric value of 0. */
EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                         SQLSMALLINT room, SQLSMALLINT* length, SQLLEN* number)
{
    (void)stmt, (void)column, (void)field;
    putText(text, room, "", length, 1);
    if (number)
        *number = 0;
    return SQL_SUCCESS;
}

/* Nothing is bound, so a fetch only moves the counter and values come from SQLGetData. Example:
   after a select the first fetch returns SQL_SUCCESS and the second SQL_NO_DATA. */
EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt)
{
    Stmt* s = (Stmt*)stmt;
    if (s->rowsLeft <= 0)
        return SQL_NO_DATA;
    --s->rowsLeft;
    return SQL_SUCCESS;
}

/* Answers 1 no matter which row or column is asked for. An SQL_C_SBIGINT request writes 8 bytes
   without looking at room; any other C type gets the text "1", with its length reported as an
   SQLLEN. */
EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                    SQLLEN room, SQLLEN* indicator)
{
    (void)stmt, (void)column;
    if (cType == SQL_C_SBIGINT) {
        *(SQLBIGINT*)value = 1;
        if (indicator)
            *indicator = sizeof(SQLBIGINT);
        return SQL_SUCCESS;
    }
    putText(value, room, "1", indicator, 0);
    return SQL_SUCCESS;
}

/* Every statement has a single result, so the answer is always SQL_NO_DATA. */
EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt)
{
    (void)stmt;
    return SQL_NO_DATA;
}

EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt)
{
    (void)stmt;
    return SQL_SUCCESS;
}

/* Never has a diagnostic record, even after SQLAllocHandle returned SQL_ERROR, so callers see
   errors without any message. */
EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                       SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT room, SQLSMALLINT* length)
{
    (void)type, (void)handle, (void)record, (void)state, (void)native, (void)text, (void)room, (void)length;
    return SQL_NO_DATA;
}

/* The catalog is empty. */
EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                   SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
                                   SQLSMALLINT typeLength)
{
    (void)catalog, (void)catalogLength, (void)schema, (void)schemaLength, (void)table, (void)tableLength, (void)type,
        (void)typeLength;
    /* Clears the result but keeps the stored text, so a later SQLExecute on this statement runs
       that text again. */
    Stmt* s = (Stmt*)stmt;
    s->columns = 0;
    s->rowsLeft = 0;
    return SQL_SUCCESS;
}
