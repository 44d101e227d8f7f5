// The block ciphers the software provider serves, by the platform's algorithm identifier, with
// the sizes the platform reports for them. All run in CBC mode.
#ifndef CRYPTOAPI_SRC_CIPHER_ALGORITHMS_H
#define CRYPTOAPI_SRC_CIPHER_ALGORITHMS_H

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "providers/provider_context.h"

namespace cryptoapi {

struct CipherAlgorithm {
  static constexpr DWORD kMaxKeyBytes = 16;
  static constexpr DWORD kMaxBlockBytes = 16;

  ALG_ID id;
  const EVP_CIPHER* cipher;
  DWORD key_bytes;
  DWORD block_bytes;
  // KP_KEYLEN: the stored key's bits (DES counts its parity bits, as the platform reports).
  [[nodiscard]] DWORD key_bits() const noexcept { return key_bytes * 8; }
  [[nodiscard]] DWORD block_bits() const noexcept { return block_bytes * 8; }
};

// Fails with NTE_BAD_ALGID for an identifier that `provider` does not serve.
[[nodiscard]] CipherAlgorithm FindCipherAlgorithm(ALG_ID id, const ProviderContext& provider);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CIPHER_ALGORITHMS_H
