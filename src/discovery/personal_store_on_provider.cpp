/*
 * Acquires a provider context and opens the personal store on it, handing each raw handle straight
 * to an owner.
 */
#include "discovery/personal_store_on_provider.h"

#include "platform/certificate_walk.h"

namespace qlsign::discovery {

platform::ScopedHCRYPTPROV AcquireDefaultProvider(DWORD flags) noexcept {
  HCRYPTPROV provider = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, flags) != TRUE) return {};
  return platform::ScopedHCRYPTPROV(provider);
}

platform::ScopedForceClosedHCERTSTORE OpenPersonalStore(HCRYPTPROV provider) noexcept {
  return platform::ScopedForceClosedHCERTSTORE(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, provider,
                                                             CERT_SYSTEM_STORE_CURRENT_USER,
                                                             platform::kPersonalStoreName));
}

// Members are initialized in declaration order, so provider_ is already set when the store's
// initializer reads it; swapping the two declarations would break both this and the release order.
PersonalStoreOnProvider::PersonalStoreOnProvider(DWORD acquireFlags) noexcept
    : provider_(AcquireDefaultProvider(acquireFlags)), store_(OpenPersonalStore(provider_.get())) {}

}  // namespace qlsign::discovery
