// RSA keys as OpenSSL key objects: built from their components with EVP_PKEY_fromdata in the
// library context (a few microseconds; a DER decoder would cost a millisecond to set up), and
// their components read back one by one.
#ifndef CRYPTOAPI_SRC_RSA_KEY_H
#define CRYPTOAPI_SRC_RSA_KEY_H

#include <memory>
#include <span>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

// One component: its OpenSSL parameter name (OSSL_PKEY_PARAM_RSA_N, ...) and its unsigned value,
// little-endian, as wide as its field.
struct RsaComponent {
  const char* name;
  std::span<const BYTE> little_endian;
};

// The key of `components`: a public key for N and E alone, a key pair when D, the factors, the
// exponents and the coefficient come too. Components OpenSSL refuses fail with NTE_BAD_DATA.
[[nodiscard]] PkeyPtr MakeRsaKey(std::span<const RsaComponent> components);

// The component `name` of `key`, or null when the key has none (a public key has no D).
[[nodiscard]] SecretBignumPtr RsaComponentOf(const EVP_PKEY* key, const char* name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_KEY_H
