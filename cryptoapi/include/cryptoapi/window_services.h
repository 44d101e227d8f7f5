// The window manager's calls that the certificate dialog's callers make. This platform has no
// windows: the calls accept any window value and change nothing.
#ifndef CRYPTOAPI_WINDOW_SERVICES_H
#define CRYPTOAPI_WINDOW_SERVICES_H

#include "cryptoapi/windows_types.h"

#define HWND_TOP ((HWND)0)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002

#ifdef __cplusplus
extern "C" {
#endif

CRYPTOAPI_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx,
                                       int cy, UINT uFlags) CRYPTOAPI_SYMBOL(SetWindowPos);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_WINDOW_SERVICES_H
