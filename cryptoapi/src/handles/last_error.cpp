#include "handles/last_error.h"

#include "cryptoapi/error_codes.h"

namespace {

// Each thread sees only its own last error, as on the platform.
thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

namespace cryptoapi {

BOOL FailWith(DWORD code) noexcept {
  last_error = code;
  return FALSE;
}

}  // namespace cryptoapi

extern "C" {

CRYPTOAPI_API DWORD WINAPI GetLastError(void) {
  return last_error;
}

CRYPTOAPI_API void WINAPI SetLastError(DWORD errorCode) {
  last_error = errorCode;
}

}  // extern "C"
