// The caller's cipher codes and what each names on the platform.
#ifndef QLSIGN_PRIMITIVES_CIPHER_CODES_H
#define QLSIGN_PRIMITIVES_CIPHER_CODES_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

inline constexpr std::int32_t kCipherDes = 1;
inline constexpr std::int32_t kCipherAes128 = 2;

struct CipherParameters {
  ALG_ID algorithmId;  // 0 for an unknown code: no provider accepts it
  DWORD keyLength;     // bytes; equals the block size of both ciphers, 0 for an unknown code
};

[[nodiscard]] CipherParameters CipherParametersOf(std::int32_t cipher) noexcept;

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_CIPHER_CODES_H
