#include "ciphers/key_generation.h"

#include <bit>

#include <openssl/rand.h>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

void GenerateKeyBytes(const CipherAlgorithm& algorithm, std::span<BYTE> key) {
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), key.data(), key.size(), 0) == 1,
          NTE_FAIL);
  if (algorithm.id == CALG_DES) SetOddParity(key);
}

void SetOddParity(std::span<BYTE> key) noexcept {
  for (BYTE& byte : key) {
    const auto high_bits = static_cast<BYTE>(byte & 0xFE);
    byte = static_cast<BYTE>(high_bits | (std::popcount(high_bits) % 2 == 0 ? 1 : 0));
  }
}

}  // namespace cryptoapi
