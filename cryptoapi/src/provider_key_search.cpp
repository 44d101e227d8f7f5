#include "provider_key_search.h"

#include <array>

#include "cryptoapi/provider_services.h"
#include "platform_error.h"
#include "rsa_key_blob.h"
#include "software_containers.h"

namespace cryptoapi {

namespace {

using ProviderSearch = std::optional<KeyLocation> (*)(const KeyIdentifier& wanted);

// The software provider's containers on disk. Temporary containers are not searched: their keys
// belong to the certificates of their import, which name them.
std::optional<KeyLocation> SearchSoftwareProvider(const KeyIdentifier& wanted) {
  return FindKeyInContainers(*SoftwareContainerFolder(), QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL,
                             wanted);
}

// Every provider that takes part, in the order they are searched.
constexpr std::array<ProviderSearch, 1> kProviderSearches{&SearchSoftwareProvider};

bool HoldsKey(const ContainerKey& key, const KeyIdentifier& wanted) {
  try {
    return KeyIdentifierOfKey(ReadRsaKeyBlob(key.private_blob.span()).key.get()) == wanted;
  } catch (const PlatformError&) {
    return false;  // a key that does not read is no match
  }
}

}  // namespace

std::optional<KeyLocation> FindKeyInContainers(const KeyContainers& containers,
                                               std::u16string_view provider, DWORD provider_type,
                                               const KeyIdentifier& wanted) {
  for (const std::u16string& name : containers.Names()) {
    std::optional<ContainerContents> contents;
    try {
      contents = containers.Read(name);
    } catch (const PlatformError&) {
      continue;  // damaged, or deleted since the names were listed
    }
    for (const ContainerKey& key : contents->keys) {
      if (HoldsKey(key, wanted)) {
        return KeyLocation{std::u16string(provider), provider_type, contents->name, key.spec};
      }
    }
  }
  return std::nullopt;
}

std::optional<KeyLocation> FindKeyInProviders(const KeyIdentifier& wanted) {
  for (const ProviderSearch search : kProviderSearches) {
    if (std::optional<KeyLocation> found = search(wanted)) return found;
  }
  return std::nullopt;
}

}  // namespace cryptoapi
