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
    provider.name.resize(size / sizeof(WCHAR) + 1);
    if (!CryptEnumProvidersW(index, nullptr, 0, &provider.type, provider.name.data(), &size)) {
      break;
    }
    providers.push_back(std::move(provider));
  }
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
#endif

}  // namespace qlsign::tool
