// The key that a token's PIN stands for: PBKDF2 with HMAC-SHA-256 over the PIN and the token's
// random salt. The iterations make each guess cost tens of milliseconds, so the wrapped key in a
// copied token file does not give its PIN away to a quick search.
#ifndef CRYPTOAPI_SRC_PIN_KEY_DERIVATION_H
#define CRYPTOAPI_SRC_PIN_KEY_DERIVATION_H

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cryptoapi/windows_types.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

inline constexpr std::uint32_t kPinKeyIterations = 200'000;
inline constexpr std::size_t kPinSaltSize = 16;

using PinSalt = std::array<BYTE, kPinSaltSize>;

// A fresh random salt.
[[nodiscard]] PinSalt NewPinSalt();

// The 32-byte key for `pin` (its bytes as given) and `salt`, after `iterations` rounds.
[[nodiscard]] SecretBytes DerivePinKey(std::string_view pin, std::span<const BYTE> salt,
                                       std::uint32_t iterations);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PIN_KEY_DERIVATION_H
