/*
 * Translates PKCS #11 results into the platform's error codes. RequirePkcs11 wraps a token call:
 * it returns on CKR_OK and otherwise throws a PlatformError carrying the translated code.
 */
#include "pkcs11/pkcs11_errors.h"

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

DWORD PlatformErrorOfPkcs11(CK_RV result) noexcept {
  switch (result) {
    case CKR_OK:
      return ERROR_SUCCESS;
    case CKR_PIN_INCORRECT:
      return SCARD_W_WRONG_CHV;
    case CKR_PIN_LOCKED:
      return SCARD_W_CHV_BLOCKED;
    case CKR_PIN_LEN_RANGE:
    case CKR_PIN_INVALID:
      return SCARD_E_INVALID_CHV;
    case CKR_USER_NOT_LOGGED_IN:
      return SCARD_W_CARD_NOT_AUTHENTICATED;
    case CKR_FUNCTION_CANCELED:
      return SCARD_W_CANCELLED_BY_USER;
    // Lost sessions, bad slots and device errors are reported like a card that was pulled out, so
    // a caller cannot tell them apart by the code.
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_SESSION_CLOSED:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SLOT_ID_INVALID:
    case CKR_DEVICE_ERROR:
      return SCARD_W_REMOVED_CARD;
    case CKR_HOST_MEMORY:
    case CKR_DEVICE_MEMORY:
      return NTE_NO_MEMORY;
    case CKR_KEY_TYPE_INCONSISTENT:
    case CKR_KEY_FUNCTION_NOT_PERMITTED:
    case CKR_MECHANISM_INVALID:
      return NTE_BAD_KEY;
    case CKR_TOKEN_WRITE_PROTECTED:
      return NTE_PERM;
    // Results not listed above still count as failures, with the general code.
    default:
      return NTE_FAIL;
  }
}

void RequirePkcs11(CK_RV result) {
  if (result != CKR_OK) throw PlatformError(PlatformErrorOfPkcs11(result));
}

}  // namespace cryptoapi
