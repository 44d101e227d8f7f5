// What an RSA key handle stands for: a key pair of a container (AT_KEYEXCHANGE or AT_SIGNATURE),
// an ephemeral key pair of a verification context, or a public key imported from a
// PUBLICKEYBLOB. A container's key keeps its place, so that the certificate set on it
// (KP_CERTIFICATE) is stored with the key in the container.
#ifndef CRYPTOAPI_SRC_ASYMMETRIC_KEY_H
#define CRYPTOAPI_SRC_ASYMMETRIC_KEY_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "containers/key_containers.h"
#include "cryptoapi/windows_types.h"
#include "handles/handle_table.h"
#include "openssl/openssl_owners.h"
#include "tokens/pin_prompt.h"
#include "keys/digest_signer.h"
#include "keys/external_private_key.h"
#include "keys/rsa_key_blob.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

// Where a container's key lives.
struct ContainerKeyPlace {
  std::shared_ptr<const KeyContainers> containers;
  std::u16string container;
  DWORD spec;
  // The marker of a container that the key's context made and has not finished; setting the
  // certificate finishes it.
  std::shared_ptr<PendingContainer> pending;
};

class Token;

// The private half of a token's key: sealed to the token's wrapping key until it is used.
struct SealedPrivateKey {
  std::shared_ptr<const Token> token;
  std::vector<BYTE> sealed;
  // Whether the context the key was taken from may ask for the PIN: a use of the key handle
  // alone (an export) goes by it.
  PinPrompt context_prompt;
};

class AsymmetricKey : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kAsymmetricKey;

  // `key` is an RSA key whose length RsaKeyBlobBits accepts; `algorithm` CALG_RSA_KEYX or
  // CALG_RSA_SIGN.
  AsymmetricKey(PkeyPtr key, ALG_ID algorithm, bool exportable,
                std::optional<ContainerKeyPlace> place, std::vector<BYTE> certificate,
                std::optional<SealedPrivateKey> sealed = std::nullopt);

  // A container's key kept as `blob` (its PRIVATEKEYBLOB; for a sealed key its PUBLICKEYBLOB),
  // turned into a key object only when the key is first used: reading a container's certificate
  // needs none. Fails as ReadRsaKeyBlobHead does for a blob whose head is damaged.
  AsymmetricKey(SecretBytes blob, bool exportable, ContainerKeyPlace place,
                std::vector<BYTE> certificate, std::optional<SealedPrivateKey> sealed);
  // A container's key whose private half is kept outside the platform: `public_blob` is its
  // PUBLICKEYBLOB.
  AsymmetricKey(SecretBytes public_blob, ContainerKeyPlace place, std::vector<BYTE> certificate,
                std::shared_ptr<const ExternalPrivateKey> external);

  // The key; for a token's key whose private half is still sealed, the public key alone. Built
  // on first use from the stored blob (NTE_BAD_DATA and the like when it is damaged).
  [[nodiscard]] const EVP_PKEY* key() const;
  // The key pair. A token's pair is opened from its seal, or taken from the token's session that
  // keeps it (TokenSessions::KeyPair): without the token's PIN, `prompt` says whether it may be
  // asked for. Shared, since a session that ends frees the pairs it kept. NTE_BAD_KEY_STATE for a
  // public key.
  [[nodiscard]] std::shared_ptr<const EVP_PKEY> KeyPair(PinPrompt prompt) const;
  // The private key ready to sign, its PIN asked for as `prompt` allows: the key pair, or the
  // key kept outside the platform. NTE_BAD_KEY_STATE for a public key.
  [[nodiscard]] DigestSigner Signer(PinPrompt prompt) const;
  // How the context the key was taken from lets a use of the key ask for a PIN.
  [[nodiscard]] PinPrompt context_prompt() const noexcept {
    return sealed_ ? sealed_->context_prompt : PinPrompt::kForbidden;
  }
  // Whether the private half never leaves where it is kept, so it is never in a blob.
  [[nodiscard]] bool is_external() const noexcept { return external_ != nullptr; }
  [[nodiscard]] ALG_ID algorithm() const noexcept { return algorithm_; }
  [[nodiscard]] DWORD bits() const noexcept { return bits_; }
  [[nodiscard]] bool exportable() const noexcept { return exportable_; }
  [[nodiscard]] bool has_private_key() const noexcept { return has_private_key_; }

  // The DER certificate set on the key: NTE_NOT_FOUND when none is.
  [[nodiscard]] std::vector<BYTE> Certificate() const;
  // Sets the certificate; a container's key stores it in the container.
  void SetCertificate(std::vector<BYTE> certificate);

 private:
  // The lazy key of a blob whose head says what it is. `blob` is taken by reference, so the head
  // is read from it before it moves.
  AsymmetricKey(const RsaKeyBlobHead& head, SecretBytes&& blob, bool exportable,
                ContainerKeyPlace place, std::vector<BYTE> certificate,
                std::optional<SealedPrivateKey> sealed,
                std::shared_ptr<const ExternalPrivateKey> external = nullptr);

  mutable PkeyPtr key_;
  // Built on first use under a lock rather than std::call_once, whose first call makes a system
  // call to wake waiters even when there are none; a verification builds its key every time.
  mutable std::mutex key_mutex_;
  const SecretBytes stored_blob_;  // what key_ is built from, when it was not given
  const ALG_ID algorithm_;
  const DWORD bits_;
  const bool exportable_;
  const bool has_private_key_;
  const std::optional<ContainerKeyPlace> place_;
  const std::optional<SealedPrivateKey> sealed_;
  const std::shared_ptr<const ExternalPrivateKey> external_;
  mutable std::mutex mutex_;  // callers may share a key between threads
  std::vector<BYTE> certificate_;
  // The token's pair last found to be the pair of key_, so that it is compared once.
  mutable std::weak_ptr<const EVP_PKEY> checked_pair_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ASYMMETRIC_KEY_H
