// A certificate's private key as CryptAcquireCertificatePrivateKey reaches it: a provider context
// of the container that certificate_key_location.h finds, acquired as the key provider info says,
// and the container's key of the info's key spec.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_PRIVATE_KEY_H
#define CRYPTOAPI_SRC_CERTIFICATE_PRIVATE_KEY_H

#include <memory>
#include <utility>

#include "keys/asymmetric_key.h"
#include "certificates/certificate_context.h"
#include "cryptoapi/windows_types.h"
#include "certificates/key_provider_info.h"
#include "tokens/pin_prompt.h"

namespace cryptoapi {

// A provider context of the key provider info's container, released on every path unless handed
// on. `silent` adds CRYPT_SILENT. Fails as CryptAcquireContextW does, but takes a PKCS #11
// token's answering session as the sign that it is still present.
class AcquiredProvider {
 public:
  AcquiredProvider(const KeyProviderInfo& info, bool silent);
  AcquiredProvider(const AcquiredProvider&) = delete;
  AcquiredProvider& operator=(const AcquiredProvider&) = delete;
  ~AcquiredProvider();

  [[nodiscard]] HCRYPTPROV get() const noexcept { return handle_; }
  [[nodiscard]] HCRYPTPROV release() noexcept { return std::exchange(handle_, 0); }

 private:
  HCRYPTPROV handle_ = 0;
};

// The key `spec` of the context's container; fails as CryptGetUserKey does (NTE_NO_KEY).
[[nodiscard]] std::shared_ptr<AsymmetricKey> UserKeyOf(HCRYPTPROV provider, DWORD spec);

// The key that holds a certificate's private key, and whether a use of it may ask for a token's
// PIN, as the context it was taken from says.
struct CertificateKey {
  std::shared_ptr<AsymmetricKey> key;
  PinPrompt prompt;
};

// The key that holds the certificate's private key: CRYPT_E_NO_KEY_PROPERTY when there is none,
// and the provider's codes when its container or key cannot be opened. The key pair itself is
// opened only when it is used (AsymmetricKey::KeyPair). `silent` makes the context silent, as does
// CRYPT_SILENT in the key provider info's flags.
[[nodiscard]] CertificateKey CertificatePrivateKey(const CertificateContext& context, bool silent);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_PRIVATE_KEY_H
