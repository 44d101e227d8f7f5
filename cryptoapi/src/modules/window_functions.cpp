// SetWindowPos: there are no windows on this platform, so there is nothing to move or raise.
#include "cryptoapi/window_services.h"

extern "C" {

CRYPTOAPI_API BOOL WINAPI SetWindowPos(HWND /*hWnd*/, HWND /*hWndInsertAfter*/, int /*X*/,
                                       int /*Y*/, int /*cx*/, int /*cy*/, UINT /*uFlags*/) {
  return TRUE;
}

}  // extern "C"
