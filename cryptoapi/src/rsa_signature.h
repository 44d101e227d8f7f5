// RSASSA-PKCS1-v1_5 signatures over a finished SHA-1 digest (RFC 8017, section 8.2): OpenSSL wraps
// the digest in its DigestInfo and pads it. Signatures are in the standard's byte order, most
// significant byte first, exactly as long as the modulus; CryptSignHashW's little-endian order is
// its callers' concern.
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

// Signs the SHA-1 digest `digest` with the key pair `key_pair`: NTE_BAD_HASH when `digest` is no
// SHA-1 value, NTE_BAD_KEY when the key cannot sign.
[[nodiscard]] std::vector<BYTE> SignSha1Digest(const EVP_PKEY* key_pair,
                                               std::span<const BYTE> digest);

// Whether `signature` is the signature of `digest` under the public key of `key`. Any malformed
// signature (another length, a value above the modulus) is simply not valid.
[[nodiscard]] bool VerifySha1Digest(const EVP_PKEY* key, std::span<const BYTE> digest,
                                    std::span<const BYTE> signature);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_SIGNATURE_H
