// AES-256-GCM: secrets of token providers are kept encrypted and authenticated, so a wrong key or
// a changed byte is told apart from the secret itself.
#ifndef CRYPTOAPI_SRC_AUTHENTICATED_ENCRYPTION_H
#define CRYPTOAPI_SRC_AUTHENTICATED_ENCRYPTION_H

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

using AeadKey = std::array<BYTE, kAeadKeySize>;

// A fresh random nonce, the ciphertext, then the tag. `label` is authenticated with it, so a
// sealed value is opened only where it was made for.
[[nodiscard]] std::vector<BYTE> AeadSeal(std::span<const BYTE> key, std::span<const BYTE> plain,
                                         std::span<const BYTE> label);

// The plaintext of what AeadSeal made; nothing when the key is wrong or a byte changed.
[[nodiscard]] std::optional<SecretBytes> AeadOpen(std::span<const BYTE> key,
                                                  std::span<const BYTE> sealed,
                                                  std::span<const BYTE> label);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_AUTHENTICATED_ENCRYPTION_H
