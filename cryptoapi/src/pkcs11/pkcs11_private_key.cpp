/*
 * Signs through the token's CKM_RSA_PKCS, which does not hash or name the digest algorithm, hence
 * the DigestInfo.
 */
#include "pkcs11/pkcs11_private_key.h"

#include "keys/digest_info.h"

namespace cryptoapi {

std::vector<BYTE> Pkcs11PrivateKey::SignDigest(const EVP_MD* algorithm,
                                               std::span<const BYTE> digest) const {
  return token_->Sign(id_, DigestInfoOf(algorithm, digest));
}

}  // namespace cryptoapi
