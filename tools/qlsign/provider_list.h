// The providers the platform lists (CryptEnumProvidersW), walked once for the commands that
// show them.
#ifndef QLSIGN_TOOL_PROVIDER_LIST_H
#define QLSIGN_TOOL_PROVIDER_LIST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qlsign::tool {

struct ListedProvider {
  std::vector<WCHAR> name;  // terminated
  DWORD type = 0;
};

// Every provider in the platform's order. `endCode` is the walk's last error: ERROR_NO_MORE_ITEMS
// when it reached the end, another code when it broke off.
[[nodiscard]] std::vector<ListedProvider> ListProviders(DWORD& endCode);

#ifndef _WIN32
// The tries a token provider's user PIN and admin PIN have left (0: blocked); nothing for a
// provider without PINs.
struct PinTries {
  DWORD left = 0;
  DWORD adminLeft = 0;
};

[[nodiscard]] std::optional<PinTries> TokenPinTries(LPCWSTR provider);

// A token provider whose record is there but does not read, which the walk above leaves out.
struct UnreadableProvider {
  std::vector<WCHAR> name;  // terminated; in lower case, as the platform keeps it
  DWORD error = 0;          // why: NTE_KEYSET_ENTRY_BAD for a damaged record
};

// All of them; none when they cannot be listed.
[[nodiscard]] std::vector<UnreadableProvider> ListUnreadableProviders();

// What a PKCS #11 token served as a provider is: its module's file, slot and serial number, and
// what its flags say of the user PIN.
struct Pkcs11TokenFacts {
  std::string module;
  std::uint64_t slot = 0;
  std::string serial;
  bool pinLocked = false;
  bool pinFinalTry = false;
  bool pinCountLow = false;
  bool pinPad = false;
};

// Nothing for a provider that is no PKCS #11 token present now.
[[nodiscard]] std::optional<Pkcs11TokenFacts> Pkcs11Token(LPCWSTR provider);

// The PIN's state as one word: "blocked", "final-try", "count-low" or "ok".
[[nodiscard]] const char* PinStateWord(const Pkcs11TokenFacts& token) noexcept;

// A PKCS #11 module that failed to load or initialise, with the module's error.
struct FailedModule {
  std::string module;
  DWORD error = 0;
};

[[nodiscard]] std::vector<FailedModule> FailedPkcs11Modules();
#endif

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PROVIDER_LIST_H
