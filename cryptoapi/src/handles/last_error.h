// The calling thread's last-error slot, as the platform's functions report into it.
#ifndef CRYPTOAPI_SRC_LAST_ERROR_H
#define CRYPTOAPI_SRC_LAST_ERROR_H

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// Records `code` as the calling thread's last error and returns the platform's failure value.
BOOL FailWith(DWORD code) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LAST_ERROR_H
