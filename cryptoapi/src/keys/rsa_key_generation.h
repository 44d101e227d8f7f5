// New RSA key pairs, made in the process's library context.
#ifndef CRYPTOAPI_SRC_RSA_KEY_GENERATION_H
#define CRYPTOAPI_SRC_RSA_KEY_GENERATION_H

#include "cryptoapi/windows_types.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

// The length CryptGenKey gives an RSA key when its flags ask for none.
inline constexpr DWORD kDefaultRsaBits = 2048;

// A key pair of `bits` (a length that key blobs carry, else NTE_BAD_FLAGS) with the public
// exponent 65537. NTE_FAIL when OpenSSL fails.
[[nodiscard]] PkeyPtr GenerateRsaKey(DWORD bits);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_KEY_GENERATION_H
