// The providers the platform lists (CryptEnumProvidersW), walked once for the commands that
// show them.
#ifndef QLSIGN_TOOL_PROVIDER_LIST_H
#define QLSIGN_TOOL_PROVIDER_LIST_H

#include <optional>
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
#endif

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PROVIDER_LIST_H
