// The providers this platform knows, by name and provider type. Every name here is served by the
// built-in software provider: its own name, and the platform's standard names of its types.
#ifndef CRYPTOAPI_SRC_PROVIDER_REGISTRY_H
#define CRYPTOAPI_SRC_PROVIDER_REGISTRY_H

#include <span>
#include <string_view>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

enum class ProviderMatch {
  kFound,      // the name serves the type (a null or empty name means the type's default)
  kWrongType,  // the name is known, but for other types
  kUnknown,    // no provider has the name
};

// Whether `type` is a provider type the platform defines at all.
[[nodiscard]] bool IsKnownProviderType(DWORD type) noexcept;

// Provider names are compared without regard to ASCII case, as registry keys are.
[[nodiscard]] bool SameProviderName(std::u16string_view a, std::u16string_view b) noexcept;

// The software provider's names, each with the type it is listed under.
struct KnownProviderName {
  const char16_t* name;
  DWORD type;
};
[[nodiscard]] std::span<const KnownProviderName> SoftwareProviderNames() noexcept;

// `type` is one that IsKnownProviderType accepts.
[[nodiscard]] ProviderMatch FindProvider(LPCWSTR name, DWORD type) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDER_REGISTRY_H
