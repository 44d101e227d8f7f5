// RSASSA-PKCS1-v1_5 signatures over a finished digest (RFC 8017, section 8.2): OpenSSL wraps the
// digest in the DigestInfo of its algorithm and pads it. Signatures are in the standard's byte
// order, most significant byte first, exactly as long as the modulus; CryptSignHashW's
// little-endian order is its callers' concern.
#ifndef CRYPTOAPI_SRC_RSA_SIGNATURE_H
#define CRYPTOAPI_SRC_RSA_SIGNATURE_H

#include <cstddef>
#include <span>
#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// The length of every signature `key` makes: the byte length of its modulus.
[[nodiscard]] std::size_t RsaSignatureLength(const EVP_PKEY* key);

// Signs `digest`, a value of the digest `algorithm` (SHA-1 or MD5), with the key pair `key_pair`:
// NTE_BAD_HASH when `digest` has another length, NTE_BAD_KEY when the key cannot sign.
[[nodiscard]] std::vector<BYTE> SignDigest(const EVP_PKEY* key_pair, const EVP_MD* algorithm,
                                           std::span<const BYTE> digest);

// Whether `signature` is the signature of `digest` (of `algorithm`) under the public key of
// `key`. Any malformed signature (another length, a value above the modulus) is simply not valid.
[[nodiscard]] bool VerifyDigest(const EVP_PKEY* key, const EVP_MD* algorithm,
                                std::span<const BYTE> digest, std::span<const BYTE> signature);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_SIGNATURE_H
