/*
 * Walks the platform's enumerations by index from 0 until a call fails, and turns each entry into
 * a value that owns its text. Provider names take two calls at the same index: the first reports
 * the size, the second fills a buffer made from it. Outside Windows, further queries give PIN
 * tries, PKCS #11 token facts, and the records and modules that failed. Nothing is kept between
 * calls, so each list is walked afresh.
 */
#include "provider_list.h"

#ifndef _WIN32
#include <cryptoapi/administration.h>
#endif

namespace qlsign::tool {

std::vector<ListedProvider> ListProviders(DWORD& endCode) {
  std::vector<ListedProvider> providers;
  for (DWORD index = 0;; ++index) {
    ListedProvider provider;
    DWORD size = 0;
    if (!CryptEnumProvidersW(index, nullptr, 0, &provider.type, nullptr, &size)) break;
    // The size counts bytes and the vector counts WCHARs. The extra element stays zero and
    // terminates the name: with a 2-byte WCHAR, 14 bytes give 7 + 1 = 8 elements.
    provider.name.resize(size / sizeof(WCHAR) + 1);
    if (!CryptEnumProvidersW(index, nullptr, 0, &provider.type, provider.name.data(), &size)) {
      break;
    }
    providers.push_back(std::move(provider));
  }
  // Whichever of the two calls ended the loop left this code; another platform call made before
  // this line could replace it.
  endCode = GetLastError();
  return providers;
}

#ifndef _WIN32
std::optional<PinTries> TokenPinTries(LPCWSTR provider) {
  PinTries tries;
  if (!QLSignGetTokenPinTries(provider, &tries.left, &tries.adminLeft)) return std::nullopt;
  return tries;
}

std::vector<UnreadableProvider> ListUnreadableProviders() {
  std::vector<UnreadableProvider> providers;
  for (DWORD index = 0;; ++index) {
    UnreadableProvider provider;
    DWORD size = 0;
    if (!QLSignEnumUnreadableTokenProviders(index, &provider.error, nullptr, &size)) break;
    provider.name.resize(size / sizeof(WCHAR) + 1);
    if (!QLSignEnumUnreadableTokenProviders(index, &provider.error, provider.name.data(), &size)) {
      break;
    }
    providers.push_back(std::move(provider));
  }
  return providers;
}

std::optional<Pkcs11TokenFacts> Pkcs11Token(LPCWSTR provider) {
  QLSIGN_PKCS11_TOKEN_INFO info{};
  if (!QLSignGetPkcs11TokenInfo(provider, &info)) return std::nullopt;
  return Pkcs11TokenFacts{.module = info.szModule,
                          .slot = info.ulSlot,
                          .serial = info.szSerial,
                          .pinLocked = (info.dwPinFlags & QLSIGN_PKCS11_PIN_LOCKED) != 0,
                          .pinFinalTry = (info.dwPinFlags & QLSIGN_PKCS11_PIN_FINAL_TRY) != 0,
                          .pinCountLow = (info.dwPinFlags & QLSIGN_PKCS11_PIN_COUNT_LOW) != 0,
                          .pinPad = (info.dwPinFlags & QLSIGN_PKCS11_PIN_PAD) != 0};
}

const char* PinStateWord(const Pkcs11TokenFacts& token) noexcept {
  // The gravest flag wins, so the order matters: a token with both pinFinalTry and pinCountLow set
  // gives "final-try".
  if (token.pinLocked) return "blocked";
  if (token.pinFinalTry) return "final-try";
  return token.pinCountLow ? "count-low" : "ok";
}

std::vector<FailedModule> FailedPkcs11Modules() {
  std::vector<FailedModule> failed;
  for (DWORD index = 0;; ++index) {
    char module[4096] = {};
    DWORD error = 0;
    if (!QLSignEnumPkcs11ModuleFailures(index, module, sizeof module, &error)) break;
    failed.push_back({module, error});
  }
  return failed;
}
#endif

}  // namespace qlsign::tool
