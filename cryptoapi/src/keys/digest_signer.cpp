/*
 * Signs with the external key when there is one, otherwise with the key pair in memory.
 */
#include "keys/digest_signer.h"

#include "keys/rsa_signature.h"

namespace cryptoapi {

std::vector<BYTE> DigestSigner::Sign(const EVP_MD* algorithm, std::span<const BYTE> digest) const {
  if (external_) return external_->SignDigest(algorithm, digest);
  return SignDigest(key_pair_.get(), algorithm, digest);
}

}  // namespace cryptoapi
