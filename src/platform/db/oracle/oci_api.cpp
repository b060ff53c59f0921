/*
 * Loads the Oracle client library on first use and resolves its entry points into an Api table.
 * api() keeps the outcome in a function-local static, so loading happens once. A failure is kept
 * too: every call to api() then throws the same error.
 */
#include "platform/db/oracle/oci_api.h"

#include "platform/db/errors.h"

#include <cstring>
#include <dlfcn.h>

namespace pelmar::db::oci
{

namespace
{

struct Loaded {
    Api api{};
    QString error;
};

// Records only the first missing symbol in error, but it still returns false for every missing
// one.
template <typename F> bool resolve(void* lib, const char* name, F& target, QString& error)
{
    void* p = dlsym(lib, name);
    if (!p) {
        if (error.isEmpty())
            error = QStringLiteral("The Oracle client library lacks %1: install Oracle Instant Client 11.2 or later")
                        .arg(QLatin1String(name));
        return false;
    }
    target = reinterpret_cast<F>(p);
    return true;
}

Loaded load()
{
    Loaded l;
    // The plain name is what Instant Client's packages and ldconfig provide;
    // the versioned names cover an unpacked Instant Client without the link.
    const char* const names[] = {"libclntsh.so",      "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                 "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"};
    void* lib = nullptr;
    QString detail;
    // Tries the names in order and keeps the first that loads. RTLD_NOW makes an unresolved
    // dependency fail here rather than at the first call.
    for (const char* name : names) {
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib)
            break;
        // Keep the reason when the file exists but does not load (a missing
        // libaio, a wrong architecture).
        const char* why = dlerror();
        // "No such file" errors are ignored, so detail reports only a file that exists but fails
        // to load. When several do, the last reason is kept.
        if (why && !std::strstr(why, "No such file"))
            detail = QString::fromLocal8Bit(why);
    }
    if (!lib) {
        l.error = missingLibraryMessage();
        if (!detail.isEmpty())
            l.error += QStringLiteral(" (%1)").arg(detail);
        return l;
    }
    Api& a = l.api;
    QString& e = l.error;
    // All symbols are resolved even after one is missing. Any miss leaves l.error set, and api()
    // then throws.
    resolve(lib, "OCIEnvNlsCreate", a.EnvNlsCreate, e);
    resolve(lib, "OCIHandleAlloc", a.HandleAlloc, e);
    resolve(lib, "OCIHandleFree", a.HandleFree, e);
    resolve(lib, "OCILogon2", a.Logon2, e);
    resolve(lib, "OCILogoff", a.Logoff, e);
    resolve(lib, "OCIErrorGet", a.ErrorGet, e);
    resolve(lib, "OCIStmtPrepare2", a.StmtPrepare2, e);
    resolve(lib, "OCIStmtRelease", a.StmtRelease, e);
    resolve(lib, "OCIStmtExecute", a.StmtExecute, e);
    resolve(lib, "OCIStmtFetch2", a.StmtFetch2, e);
    resolve(lib, "OCIParamGet", a.ParamGet, e);
    resolve(lib, "OCIDescriptorFree", a.DescriptorFree, e);
    resolve(lib, "OCIAttrGet", a.AttrGet, e);
    resolve(lib, "OCIAttrSet", a.AttrSet, e);
    resolve(lib, "OCIDefineByPos", a.DefineByPos, e);
    resolve(lib, "OCIBindByName", a.BindByName, e);
    resolve(lib, "OCITransCommit", a.TransCommit, e);
    resolve(lib, "OCITransRollback", a.TransRollback, e);
    resolve(lib, "OCIBreak", a.Break, e);
    resolve(lib, "OCIReset", a.Reset, e);
    return l; // the library stays loaded for the life of the process
}

} // namespace

QString missingLibraryMessage()
{
    return QStringLiteral("Oracle client library libclntsh.so not found: install Oracle Instant Client and make it "
                          "findable (LD_LIBRARY_PATH or ldconfig)");
}

const Api& api()
{
    // A function-local static is initialized once even when threads call api() together.
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty())
        throw ServerError(QLatin1String(kKindOracle), loaded.error);
    return loaded.api;
}

} // namespace pelmar::db::oci
