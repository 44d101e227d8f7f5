// A PKCS #11 module's return values as the platform's error codes, as the platform's card
// providers report them.
#ifndef CRYPTOAPI_SRC_PKCS11_ERRORS_H
#define CRYPTOAPI_SRC_PKCS11_ERRORS_H

#include <p11-kit/pkcs11.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

[[nodiscard]] DWORD PlatformErrorOfPkcs11(CK_RV result) noexcept;

// Fails the current call with the platform's code for `result` unless it is CKR_OK.
void RequirePkcs11(CK_RV result);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_ERRORS_H
