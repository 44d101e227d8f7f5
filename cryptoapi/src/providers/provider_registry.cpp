#include "providers/provider_registry.h"

#include <array>
#include <string_view>

#include "cryptoapi/provider_services.h"

namespace cryptoapi {

namespace {

struct ProviderName {
  std::u16string_view name;
  DWORD type;
};

constexpr std::array kSoftwareProviderNames{
    ProviderName{QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL},
    ProviderName{QLSIGN_SOFTWARE_PROV, PROV_RSA_AES},
    ProviderName{MS_DEF_PROV_W, PROV_RSA_FULL},
    ProviderName{MS_STRONG_PROV_W, PROV_RSA_FULL},
    ProviderName{MS_ENHANCED_PROV_W, PROV_RSA_FULL},
    ProviderName{MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES},
};

constexpr char16_t AsciiLower(char16_t c) noexcept {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

bool SameProviderName(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

namespace {

// Each name once, the software provider's own first.
constexpr std::array kListedNames{
    KnownProviderName{QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL},
    KnownProviderName{MS_DEF_PROV_W, PROV_RSA_FULL},
    KnownProviderName{MS_ENHANCED_PROV_W, PROV_RSA_FULL},
    KnownProviderName{MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES},
    KnownProviderName{MS_STRONG_PROV_W, PROV_RSA_FULL},
};

}  // namespace

std::span<const KnownProviderName> SoftwareProviderNames() noexcept {
  return kListedNames;
}

bool IsKnownProviderType(DWORD type) noexcept {
  return type == PROV_RSA_FULL || type == PROV_RSA_AES;
}

ProviderMatch FindProvider(LPCWSTR name, DWORD type) noexcept {
  // The software provider is the default of every known type. The empty name is taken as the
  // default too, as the platform was seen to do.
  if (name == nullptr || *name == u'\0') return ProviderMatch::kFound;
  const std::u16string_view wanted(name);
  ProviderMatch match = ProviderMatch::kUnknown;
  for (const ProviderName& known : kSoftwareProviderNames) {
    if (!SameProviderName(known.name, wanted)) continue;
    if (known.type == type) return ProviderMatch::kFound;
    match = ProviderMatch::kWrongType;
  }
  return match;
}

}  // namespace cryptoapi
