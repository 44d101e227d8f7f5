// DES and AES-128 under a raw key that the caller holds as bytes. Each call imports the key,
// runs one fresh CBC chain from the zero IV and destroys the key again.
#ifndef QLSIGN_PRIMITIVES_SYMMETRIC_CIPHER_H
#define QLSIGN_PRIMITIVES_SYMMETRIC_CIPHER_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

// `out` has room for the ciphertext: the data rounded up to the next whole block when `final`
// is non-zero (a full block of padding for whole blocks), `dataLen` bytes otherwise.
[[nodiscard]] BOOL SymmetricEncrypt(HCRYPTPROV provider, const std::uint8_t* key,
                                    std::int32_t cipher, std::int32_t final,
                                    const std::uint8_t* data, std::int32_t dataLen,
                                    std::uint8_t* out, std::int32_t* outLen);
// `out` has room for `dataLen` bytes.
[[nodiscard]] BOOL SymmetricDecrypt(HCRYPTPROV provider, const std::uint8_t* key,
                                    std::int32_t cipher, std::int32_t final,
                                    const std::uint8_t* data, std::int32_t dataLen,
                                    std::uint8_t* out, std::int32_t* outLen);

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_SYMMETRIC_CIPHER_H
