// The DigestInfo that RSASSA-PKCS1-v1_5 signs (RFC 8017, section 9.2): the digest with the
// identifier of its algorithm, DER. What a signer that pads but does not hash (CKM_RSA_PKCS) is
// given.
#ifndef CRYPTOAPI_SRC_DIGEST_INFO_H
#define CRYPTOAPI_SRC_DIGEST_INFO_H

#include <span>
#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// NTE_BAD_HASH when `digest` is not as long as `algorithm`'s values.
[[nodiscard]] std::vector<BYTE> DigestInfoOf(const EVP_MD* algorithm, std::span<const BYTE> digest);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_DIGEST_INFO_H
