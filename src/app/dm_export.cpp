// The data module's part of the export: the Wine test.
#include "app/dm.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pelmar
{

bool Tdm::GetWineAvail()
{
#ifdef Q_OS_WIN
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll)
        return false;
    const bool wine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
    FreeLibrary(ntdll);
    return wine;
#else
    return false;
#endif
}

} // namespace pelmar
