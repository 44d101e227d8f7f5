#include "asymmetric_key.h"

#include <utility>

#include <openssl/core_names.h>

#include "cryptoapi/error_codes.h"
#include "platform_error.h"
#include "rsa_key.h"
#include "rsa_key_blob.h"

namespace cryptoapi {

AsymmetricKey::AsymmetricKey(PkeyPtr key, ALG_ID algorithm, bool exportable,
                             std::optional<ContainerKeyPlace> place, std::vector<BYTE> certificate)
    : key_(std::move(key)),
      algorithm_(algorithm),
      bits_(RsaKeyBlobBits(key_.get())),
      exportable_(exportable),
      has_private_key_(RsaComponentOf(key_.get(), OSSL_PKEY_PARAM_RSA_D) != nullptr),
      place_(std::move(place)),
      certificate_(std::move(certificate)) {}

std::vector<BYTE> AsymmetricKey::Certificate() const {
  const std::lock_guard lock(mutex_);
  Require(!certificate_.empty(), NTE_NOT_FOUND);
  return certificate_;
}

void AsymmetricKey::SetCertificate(std::vector<BYTE> certificate) {
  const std::lock_guard lock(mutex_);
  if (place_) {
    // The container is updated before the copy in memory: if the update throws, this object keeps
    // its old certificate and the two do not drift apart.
    place_->containers->Update(place_->container, [&](ContainerContents& contents) {
      ContainerKey* stored = contents.Find(place_->spec);
      // The container's key was replaced or is gone: the certificate is not this key's.
      Require(stored != nullptr, NTE_NO_KEY);
      // Copied, not moved, since the same bytes are still needed for certificate_ below.
      stored->certificate = certificate;
    });
  }
  certificate_ = std::move(certificate);
}

}  // namespace cryptoapi
