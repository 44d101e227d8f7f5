// Conversion between wide text and the narrow text of a code page. On POSIX hosts every ANSI code
// page is UTF-8, so all the code pages served here convert as CP_UTF8 does.
#ifndef CRYPTOAPI_CODE_PAGES_H
#define CRYPTOAPI_CODE_PAGES_H

#include "cryptoapi/windows_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

#ifdef __cplusplus
extern "C" {
#endif

CRYPTOAPI_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                             int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar)
    CRYPTOAPI_SYMBOL(MultiByteToWideChar);
CRYPTOAPI_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                             int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                             LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar)
    CRYPTOAPI_SYMBOL(WideCharToMultiByte);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_CODE_PAGES_H
