/*
 * Keeps an RSA key as a ready OpenSSL key or as a blob parsed on first use, with a private half
 * that may be sealed or external. Signer uses the external key or goes through KeyPair, which
 * opens a seal and compares the result with the public key. key_mutex_ guards the lazy build;
 * mutex_ guards the certificate and the checked pair. KeyPair calls key() while holding mutex_, so
 * code holding key_mutex_ must not take mutex_.
 */
#include "keys/asymmetric_key.h"

#include <utility>

#include <openssl/core_names.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "keys/rsa_key.h"
#include "keys/rsa_key_blob.h"
#include "keys/secret_bytes.h"
#include "tokens/token.h"
#include "tokens/token_sessions.h"

namespace cryptoapi {

// Members are initialised in the order the header declares them: key_ is set before bits_ and
// has_private_key_ read it, and `sealed` is tested before it is moved from. Reordering the
// declarations would break this.
AsymmetricKey::AsymmetricKey(PkeyPtr key, ALG_ID algorithm, bool exportable,
                             std::optional<ContainerKeyPlace> place, std::vector<BYTE> certificate,
                             std::optional<SealedPrivateKey> sealed)
    : key_(std::move(key)),
      algorithm_(algorithm),
      bits_(RsaKeyBlobBits(key_.get())),
      exportable_(exportable),
      has_private_key_(sealed.has_value() ||
                       RsaComponentOf(key_.get(), OSSL_PKEY_PARAM_RSA_D) != nullptr),
      place_(std::move(place)),
      sealed_(std::move(sealed)),
      certificate_(std::move(certificate)) {}

AsymmetricKey::AsymmetricKey(SecretBytes blob, bool exportable, ContainerKeyPlace place,
                             std::vector<BYTE> certificate, std::optional<SealedPrivateKey> sealed)
    : AsymmetricKey(ReadRsaKeyBlobHead(blob.span()), std::move(blob), exportable, std::move(place),
                    std::move(certificate), std::move(sealed)) {}

AsymmetricKey::AsymmetricKey(const RsaKeyBlobHead& head, SecretBytes&& blob, bool exportable,
                             ContainerKeyPlace place, std::vector<BYTE> certificate,
                             std::optional<SealedPrivateKey> sealed,
                             std::shared_ptr<const ExternalPrivateKey> external)
    : stored_blob_(std::move(blob)),
      algorithm_(head.algorithm),
      bits_(head.bits),
      exportable_(exportable),
      has_private_key_(sealed.has_value() || external != nullptr || head.type == PRIVATEKEYBLOB),
      place_(std::move(place)),
      sealed_(std::move(sealed)),
      external_(std::move(external)),
      certificate_(std::move(certificate)) {}

AsymmetricKey::AsymmetricKey(SecretBytes public_blob, ContainerKeyPlace place,
                             std::vector<BYTE> certificate,
                             std::shared_ptr<const ExternalPrivateKey> external)
    : AsymmetricKey(ReadRsaKeyBlobHead(public_blob.span()), std::move(public_blob),
                    /*exportable=*/false, std::move(place), std::move(certificate), std::nullopt,
                    std::move(external)) {}

const EVP_PKEY* AsymmetricKey::key() const {
  const std::lock_guard lock(key_mutex_);
  // If the blob cannot be read, key_ stays empty and the next call tries again. Once built it is
  // not replaced, so the returned pointer is good for as long as this object lives.
  if (!key_) key_ = std::move(ReadRsaKeyBlob(stored_blob_.span()).key);
  return key_.get();
}

DigestSigner AsymmetricKey::Signer(PinPrompt prompt) const {
  if (external_) {
    external_->Unlock(prompt);
    return DigestSigner(external_);
  }
  return DigestSigner(KeyPair(prompt));
}

std::shared_ptr<const EVP_PKEY> AsymmetricKey::KeyPair(PinPrompt prompt) const {
  // A key kept outside the platform never comes into memory.
  Require(has_private_key_ && !external_, NTE_BAD_KEY_STATE);
  // The pair of a key in the clear is the key itself, which the caller's hold on this key keeps.
  if (!sealed_) return std::shared_ptr<const EVP_PKEY>(std::shared_ptr<void>(), key());
  // Fetched before mutex_ is taken, so waiting for a PIN does not hold up other threads that read
  // or set the certificate.
  std::shared_ptr<const EVP_PKEY> pair =
      TokenSessions::Instance().KeyPair(*sealed_->token, sealed_->sealed, prompt);
  const std::lock_guard lock(mutex_);
  // The weak pointer does not keep a private key in memory after its session ends. It then locks
  // to null, which differs from the new pair, and the comparison runs again.
  if (checked_pair_.lock() != pair) {
    // The sealed pair must be the pair of the public key kept beside it.
    Require(EVP_PKEY_eq(pair.get(), key()) == 1, NTE_BAD_KEYSET);
    // Recorded only after the comparison succeeds, so a pair that does not match is refused each
    // time.
    checked_pair_ = pair;
  }
  return pair;
}

std::vector<BYTE> AsymmetricKey::Certificate() const {
  const std::lock_guard lock(mutex_);
  // An empty vector stands for no certificate.
  Require(!certificate_.empty(), NTE_NOT_FOUND);
  return certificate_;
}

void AsymmetricKey::SetCertificate(std::vector<BYTE> certificate) {
  const std::lock_guard lock(mutex_);
  if (place_) {
    // The container is updated first: if that throws, the certificate held in memory stays as it
    // was and the pending marker is not settled.
    place_->containers->Update(place_->container, [&](ContainerContents& contents) {
      ContainerKey* stored = contents.Find(place_->spec);
      // The container's key was replaced or is gone: the certificate is not this key's.
      Require(stored != nullptr, NTE_NO_KEY);
      // Copied, not moved, because the same bytes become this object's certificate below.
      stored->certificate = certificate;
    });
    if (place_->pending) place_->pending->Settle();
  }
  certificate_ = std::move(certificate);
}

}  // namespace cryptoapi
