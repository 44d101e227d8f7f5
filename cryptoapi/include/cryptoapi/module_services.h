// Run-time loading of the platform's system libraries by their Windows names. Only the libraries
// this platform provides load: each is a shared module installed beside this library, and no
// search path or working directory is ever consulted.
#ifndef CRYPTOAPI_MODULE_SERVICES_H
#define CRYPTOAPI_MODULE_SERVICES_H

#include "cryptoapi/windows_types.h"

// What GetProcAddress returns: any function, to be cast to its real type by the caller.
typedef INT_PTR(WINAPI* FARPROC)(void);

#ifdef __cplusplus
extern "C" {
#endif

// The module of a library name such as "cryptdlg.dll" (ASCII letters in any case; ".dll" is
// assumed when the name has no extension). Loading it again gives the same handle and one more
// reference. ERROR_MOD_NOT_FOUND for a name this platform does not provide or a path.
CRYPTOAPI_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) CRYPTOAPI_SYMBOL(LoadLibraryW);
// The named function of the module itself (not of the libraries it uses), by its platform name
// ("CertSelectCertificateW"; the module exports it under CRYPTOAPI_SYMBOL_PREFIX);
// ERROR_PROC_NOT_FOUND when it has none, ERROR_MOD_NOT_FOUND for a handle that is not a loaded
// module.
CRYPTOAPI_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
    CRYPTOAPI_SYMBOL(GetProcAddress);
// Gives up one reference; the last one unloads the module.
CRYPTOAPI_API BOOL WINAPI FreeLibrary(HMODULE hLibModule) CRYPTOAPI_SYMBOL(FreeLibrary);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_MODULE_SERVICES_H
