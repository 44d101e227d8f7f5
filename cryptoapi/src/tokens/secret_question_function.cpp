// QLSignAskSecret: the platform's PIN prompt, for the secrets its callers ask for.
#include <cstring>
#include <string_view>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "tokens/pin_prompt.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignAskSecret(const char* szSecret, const char* szOwner,
                                          DWORD dwMinBytes, DWORD dwFlags, char* pszAnswer,
                                          DWORD cchAnswer, DWORD* pcbAnswer) {
  return RunEntryPoint([&] {
    Require(szSecret != nullptr && pszAnswer != nullptr && pcbAnswer != nullptr,
            ERROR_INVALID_PARAMETER);
    Require((dwFlags & ~DWORD{QLSIGN_ASK_AGAIN}) == 0, NTE_BAD_FLAGS);
    TypedPin answer;
    // A null szOwner leaves the `for "..."` part out of the prompt. A dwMinBytes of 0 acts like 1,
    // since ReadEntry takes an empty entry as a cancel.
    AskForSecret({.secret = szSecret,
                  .owner = szOwner == nullptr ? std::string_view() : std::string_view(szOwner),
                  .tries_left = {},
                  .min_bytes = dwMinBytes,
                  .again = (dwFlags & QLSIGN_ASK_AGAIN) != 0},
                 answer);
    // Strictly less keeps room for the NUL: an 8-byte answer needs cchAnswer of at least 9. On
    // failure neither output is written.
    Require(answer.view().size() < cchAnswer, ERROR_MORE_DATA);
    std::memcpy(pszAnswer, answer.view().data(), answer.view().size());
    // ReadEntry drops bytes below 0x20, so the answer has no NUL before this one.
    pszAnswer[answer.view().size()] = '\0';
    *pcbAnswer = static_cast<DWORD>(answer.view().size());
  });
}

}  // extern "C"
