// The search for a key over every provider's containers, by the identifier of its public key: how
// a certificate without key provider info finds its private key. Each provider takes part through
// one search function (see kProviderSearches in provider_key_search.cpp).
#ifndef CRYPTOAPI_SRC_PROVIDER_KEY_SEARCH_H
#define CRYPTOAPI_SRC_PROVIDER_KEY_SEARCH_H

#include <optional>
#include <string>
#include <string_view>

#include "cryptoapi/windows_types.h"
#include "containers/key_containers.h"
#include "keys/key_identifier.h"

namespace cryptoapi {

// Where a key lives: what CryptAcquireContextW and the key spec need to reach it.
struct KeyLocation {
  std::u16string provider;
  DWORD provider_type = 0;
  std::u16string container;
  DWORD key_spec = 0;
};

// The first key, provider by provider and container by container in enumeration order, whose
// public key has the identifier `wanted`; nothing when no provider holds one.
[[nodiscard]] std::optional<KeyLocation> FindKeyInProviders(const KeyIdentifier& wanted);

// One provider's part: the first key of `containers` with the identifier `wanted`, its location
// named by `provider` and `provider_type`. For providers whose containers keep the key pairs
// readable as PRIVATEKEYBLOBs; a container that cannot be read is passed over.
[[nodiscard]] std::optional<KeyLocation> FindKeyInContainers(const KeyContainers& containers,
                                                             std::u16string_view provider,
                                                             DWORD provider_type,
                                                             const KeyIdentifier& wanted);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDER_KEY_SEARCH_H
