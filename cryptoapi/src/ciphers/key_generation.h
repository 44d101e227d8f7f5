// Fresh random key bytes for a block cipher, from the library context's random generator.
#ifndef CRYPTOAPI_SRC_KEY_GENERATION_H
#define CRYPTOAPI_SRC_KEY_GENERATION_H

#include <span>

#include "ciphers/cipher_algorithms.h"

namespace cryptoapi {

// Fills `key` (algorithm.key_bytes long). DES keys get odd parity in every byte, as DES keys
// conventionally carry it.
void GenerateKeyBytes(const CipherAlgorithm& algorithm, std::span<BYTE> key);

// Sets the low bit of every byte so that each byte has an odd number of one bits.
void SetOddParity(std::span<BYTE> key) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_GENERATION_H
