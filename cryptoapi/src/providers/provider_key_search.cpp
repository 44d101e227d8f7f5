#include "providers/provider_key_search.h"

#include <array>

#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"
#include "keys/rsa_key_blob.h"
#include "containers/software_containers.h"
#include "tokens/token.h"

namespace cryptoapi {

namespace {

using ProviderSearch = std::optional<KeyLocation> (*)(const KeyIdentifier& wanted);

// The software provider's containers on disk. Temporary containers are not searched: their keys
// belong to the certificates of their import, which name them.
std::optional<KeyLocation> SearchSoftwareProvider(const KeyIdentifier& wanted) {
  return FindKeyInContainers(*SoftwareContainerFolder(), QLSIGN_SOFTWARE_PROV, PROV_RSA_FULL,
                             wanted);
}

// The token providers' containers, token by token in the order they are listed. A token keeps the
// public half of each sealed key beside it, so no PIN is needed to find a key.
std::optional<KeyLocation> SearchTokenProviders(const KeyIdentifier& wanted) {
  for (const std::u16string& name : Token::Names()) {
    const std::shared_ptr<const Token> token = Token::Find(name);
    if (!token) continue;
    std::optional<KeyLocation> found =
        FindKeyInContainers(*token->Containers(), token->name(), token->provider_type(), wanted);
    if (found) return found;
  }
  return std::nullopt;
}

// Every provider that takes part, in the order they are searched.
constexpr std::array<ProviderSearch, 2> kProviderSearches{&SearchSoftwareProvider,
                                                          &SearchTokenProviders};

// Only the public key is read: the public blob of a sealed key, the head of a plain one.
bool HoldsKey(const ContainerKey& key, const KeyIdentifier& wanted) {
  try {
    const std::span<const BYTE> blob =
        key.sealed ? std::span<const BYTE>(key.public_blob) : key.private_blob.span();
    return KeyIdentifierOfKey(ReadRsaKeyBlobPublicKey(blob).get()) == wanted;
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
