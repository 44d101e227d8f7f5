/*
 * Sizes, writes and checks block padding, whose count can be read back from its last byte.
 */
#include "ciphers/pkcs5_padding.h"

#include <algorithm>

namespace cryptoapi {

std::uint64_t PaddedLength(std::uint64_t length, std::size_t block_size) noexcept {
  // The 1 is added after the division: with 8-byte blocks, 13 bytes give 16 and 16 give 24.
  return (length / block_size + 1) * block_size;
}

void WritePadding(std::span<std::uint8_t> padding) noexcept {
  std::fill(padding.begin(), padding.end(), static_cast<std::uint8_t>(padding.size()));
}

std::optional<std::size_t> PaddingLength(std::span<const std::uint8_t> last_block) noexcept {
  if (last_block.empty()) return std::nullopt;
  const std::size_t count = last_block.back();
  // Must precede last(count), which is undefined for a count beyond the span.
  if (count == 0 || count > last_block.size()) return std::nullopt;
  const auto padding = last_block.last(count);
  if (!std::all_of(padding.begin(), padding.end(),
                   [count](std::uint8_t b) { return b == count; })) {
    return std::nullopt;
  }
  return count;
}

}  // namespace cryptoapi
