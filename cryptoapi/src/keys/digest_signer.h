// A private key made ready to sign digests: a key pair in memory, or a key kept where it is
// (ExternalPrivateKey). Taken before the digest is finished, so that a PIN that is missing leaves
// the hash open.
#ifndef CRYPTOAPI_SRC_DIGEST_SIGNER_H
#define CRYPTOAPI_SRC_DIGEST_SIGNER_H

#include <memory>
#include <span>
#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "keys/external_private_key.h"

namespace cryptoapi {

class DigestSigner {
 public:
  explicit DigestSigner(std::shared_ptr<const EVP_PKEY> key_pair) noexcept
      : key_pair_(std::move(key_pair)) {}
  explicit DigestSigner(std::shared_ptr<const ExternalPrivateKey> external) noexcept
      : external_(std::move(external)) {}

  // The signature of `digest`, a value of `algorithm`, most significant byte first: fails as
  // SignDigest does.
  [[nodiscard]] std::vector<BYTE> Sign(const EVP_MD* algorithm, std::span<const BYTE> digest) const;

 private:
  std::shared_ptr<const EVP_PKEY> key_pair_;
  std::shared_ptr<const ExternalPrivateKey> external_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_DIGEST_SIGNER_H
