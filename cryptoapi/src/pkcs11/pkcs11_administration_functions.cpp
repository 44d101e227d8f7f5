// QLSignGetPkcs11TokenInfo and QLSignEnumPkcs11ModuleFailures.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "pkcs11/pkcs11_modules.h"
#include "pkcs11/pkcs11_tokens.h"

namespace cryptoapi {
namespace {

// `text` into `out` of `size` bytes, cut to fit, always terminated.
void CopyText(std::string_view text, char* out, std::size_t size) {
  // The size must be at least 1, because size - 1 would wrap around at zero; the callers pass
  // either an array's sizeof or a count already checked to be above zero. A text of 10 bytes going
  // into 4 keeps its first 3 and the terminator, and the cut is not reported.
  const std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// The flags are independent bits, so several can be set at once, and a state with none of them
// gives 0.
DWORD PinFlagsOf(const Pkcs11PinState& state) noexcept {
  return (state.locked ? QLSIGN_PKCS11_PIN_LOCKED : 0) |
         (state.final_try ? QLSIGN_PKCS11_PIN_FINAL_TRY : 0) |
         (state.count_low ? QLSIGN_PKCS11_PIN_COUNT_LOW : 0) |
         (state.pin_pad ? QLSIGN_PKCS11_PIN_PAD : 0);
}

}  // namespace
}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignGetPkcs11TokenInfo(LPCWSTR szProvider,
                                                   QLSIGN_PKCS11_TOKEN_INFO* pInfo) {
  return RunEntryPoint([&] {
    Require(szProvider != nullptr && pInfo != nullptr, ERROR_INVALID_PARAMETER);
    // The shared pointer keeps the token alive until its path and serial have been copied out.
    const std::shared_ptr<const Pkcs11Token> token = Pkcs11Tokens::Instance().Find(szProvider);
    Require(token != nullptr, NTE_KEYSET_NOT_DEF);
    // Taken before the first write to pInfo, so a failure here leaves the caller's structure
    // untouched.
    const Pkcs11PinState state = token->PinState();
    CopyText(token->module().path(), pInfo->szModule, sizeof pInfo->szModule);
    pInfo->ulSlot = static_cast<ULONG_PTR>(token->slot());
    CopyText(token->serial(), pInfo->szSerial, sizeof pInfo->szSerial);
    pInfo->dwPinFlags = PinFlagsOf(state);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignEnumPkcs11ModuleFailures(DWORD dwIndex, char* pszModule,
                                                         DWORD cchModule, DWORD* pdwError) {
  return RunEntryPoint([&] {
    Require(pszModule != nullptr && cchModule > 0 && pdwError != nullptr, ERROR_INVALID_PARAMETER);
    const std::vector<Pkcs11ModuleFailure>& failed = Pkcs11Modules().failed;
    // Indexes count from zero and ERROR_NO_MORE_ITEMS ends the enumeration: with two failed
    // modules, 0 and 1 succeed and 2 gets this error.
    Require(dwIndex < failed.size(), ERROR_NO_MORE_ITEMS);
    CopyText(failed[dwIndex].path, pszModule, cchModule);
    *pdwError = static_cast<DWORD>(failed[dwIndex].error);
  });
}

}  // extern "C"
