// PKCS #5 block padding: a final part always gains 1 to one block of bytes, each holding the count.
#ifndef CRYPTOAPI_SRC_PKCS5_PADDING_H
#define CRYPTOAPI_SRC_PKCS5_PADDING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cryptoapi {

// The length of `length` bytes once padded to whole blocks.
[[nodiscard]] std::uint64_t PaddedLength(std::uint64_t length, std::size_t block_size) noexcept;

// Writes the padding that follows `length` bytes into `padding` (PaddedLength - length bytes).
void WritePadding(std::span<std::uint8_t> padding) noexcept;

// The count of padding bytes that ends `last_block`, or nothing when they are not valid padding.
[[nodiscard]] std::optional<std::size_t> PaddingLength(
    std::span<const std::uint8_t> last_block) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS5_PADDING_H
