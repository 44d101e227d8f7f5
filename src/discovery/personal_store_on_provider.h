// The current user's personal store, opened on a context of the default full-RSA provider that
// the call acquires without a container name.
#ifndef QLSIGN_DISCOVERY_PERSONAL_STORE_ON_PROVIDER_H
#define QLSIGN_DISCOVERY_PERSONAL_STORE_ON_PROVIDER_H

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::discovery {

// A context of the default full-RSA provider, acquired without a container name with `flags`;
// empty when it cannot be had.
[[nodiscard]] platform::ScopedHCRYPTPROV AcquireDefaultProvider(DWORD flags) noexcept;

// "MY" through CertOpenStore on `provider` (0: none); closed with the force flag, which also
// releases every context still open on it.
[[nodiscard]] platform::ScopedForceClosedHCERTSTORE OpenPersonalStore(HCRYPTPROV provider) noexcept;

class PersonalStoreOnProvider {
 public:
  // The acquisition's outcome is not consulted: when it fails, the store is opened without a
  // provider. With CRYPT_NEWKEYSET it creates the user's default key container the first time.
  explicit PersonalStoreOnProvider(DWORD acquireFlags) noexcept;

  [[nodiscard]] bool opened() const noexcept { return static_cast<bool>(store_); }
  [[nodiscard]] HCERTSTORE store() const noexcept { return store_.get(); }

 private:
  // Declared in reverse order of release: the store closes before the provider is released.
  platform::ScopedHCRYPTPROV provider_;
  platform::ScopedForceClosedHCERTSTORE store_;
};

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_PERSONAL_STORE_ON_PROVIDER_H
