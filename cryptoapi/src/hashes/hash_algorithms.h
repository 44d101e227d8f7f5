// The hash algorithms the software provider serves, by the platform's algorithm identifier.
#ifndef CRYPTOAPI_SRC_HASH_ALGORITHMS_H
#define CRYPTOAPI_SRC_HASH_ALGORITHMS_H

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

struct HashAlgorithm {
  ALG_ID id;
  const EVP_MD* digest;
  DWORD size;  // bytes of the hash value
};

// Fails with NTE_BAD_ALGID for an identifier the provider does not serve.
[[nodiscard]] HashAlgorithm FindHashAlgorithm(ALG_ID id);

// Whether `id` is one of the SHA-2 hashes, which only PROV_RSA_AES providers serve for hashing
// (the PROV_RSA_FULL ones refuse them, as Windows' do).
[[nodiscard]] bool IsSha2(ALG_ID id) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_HASH_ALGORITHMS_H
