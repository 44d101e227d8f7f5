/*
 * Decides from the provider type alone whether AES is served.
 */
#include "provider_context.h"

#include "cryptoapi/provider_services.h"

namespace cryptoapi {

bool ProviderContext::ServesAes() const noexcept {
  return provider_type_ == PROV_RSA_AES;
}

}  // namespace cryptoapi
