#include "keys/user_key.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "containers/container_contents.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

std::shared_ptr<AsymmetricKey> UserKey(ProviderContext& provider, DWORD spec) {
  if (!provider.container().has_value() || (spec != AT_KEYEXCHANGE && spec != AT_SIGNATURE)) {
    return nullptr;
  }
  // Callers probe for a key spec that is missing as often as for one that is there: that answer
  // comes from what opening the container read.
  if (!provider.containers()->HoldsKey(*provider.container(), spec)) return nullptr;
  ContainerContents contents = provider.containers()->Read(*provider.container());
  ContainerKey* stored = contents.Find(spec);
  if (stored == nullptr) return nullptr;
  ContainerKeyPlace place{provider.containers(), *provider.container(), spec, provider.pending()};
  if (stored->external) {
    return std::make_shared<AsymmetricKey>(SecretBytes(std::span<const BYTE>(stored->public_blob)),
                                           std::move(place), std::move(stored->certificate),
                                           std::move(stored->external));
  }
  if (!stored->sealed) {
    return std::make_shared<AsymmetricKey>(std::move(stored->private_blob), stored->exportable,
                                           std::move(place), std::move(stored->certificate),
                                           std::nullopt);
  }
  // A sealed key needs a token to open it; without one its container is damaged.
  Require(provider.token() != nullptr, NTE_BAD_KEYSET);
  const std::span<const BYTE> sealed = stored->private_blob.span();
  return std::make_shared<AsymmetricKey>(
      SecretBytes(std::span<const BYTE>(stored->public_blob)), stored->exportable, std::move(place),
      std::move(stored->certificate),
      SealedPrivateKey{provider.token(), std::vector<BYTE>(sealed.begin(), sealed.end()),
                       provider.pin_prompt()});
}

}  // namespace cryptoapi
