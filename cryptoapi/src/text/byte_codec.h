// Little-endian fields of the platform's files, written and read with bounds checks. A read past
// the end, or a count that cannot fit the bytes left, is damage: ERROR_INVALID_DATA.
#ifndef CRYPTOAPI_SRC_BYTE_CODEC_H
#define CRYPTOAPI_SRC_BYTE_CODEC_H

#include <array>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/windows_types.h"
#include "handles/platform_error.h"

namespace cryptoapi {

class ByteWriter {
 public:
  void U32(std::uint32_t value) { Integer(value, 4); }
  void U64(std::uint64_t value) { Integer(value, 8); }
  void Bytes(std::span<const BYTE> bytes) {
    // Room made before the insertion (GCC 12 misjudges one into an empty vector), and in doubling
    // steps, so that a file written field by field costs its length, not its length squared.
    if (bytes_.capacity() - bytes_.size() < bytes.size()) {
      bytes_.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + bytes.size()));
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  // A length-prefixed run of bytes.
  void Sized(std::span<const BYTE> bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    Bytes(bytes);
  }
  [[nodiscard]] std::vector<BYTE>& bytes() noexcept { return bytes_; }

 private:
  void Integer(std::uint64_t value, std::size_t size) {
    std::array<BYTE, 8> little_endian{};
    for (std::size_t i = 0; i < size; ++i) little_endian[i] = static_cast<BYTE>(value >> (8 * i));
    Bytes(std::span<const BYTE>(little_endian).first(size));
  }
  std::vector<BYTE> bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const BYTE> bytes) noexcept : rest_(bytes) {}
  [[nodiscard]] std::uint32_t U32() { return static_cast<std::uint32_t>(Integer(4)); }
  [[nodiscard]] std::uint64_t U64() { return Integer(8); }
  [[nodiscard]] std::span<const BYTE> Bytes(std::size_t size) {
    Require(size <= rest_.size(), ERROR_INVALID_DATA);
    const std::span<const BYTE> taken = rest_.first(size);
    rest_ = rest_.subspan(size);
    return taken;
  }
  [[nodiscard]] std::span<const BYTE> Sized() { return Bytes(U32()); }
  // A count of items of at least `item_size` bytes each, checked against the bytes left.
  [[nodiscard]] std::uint32_t Count(std::size_t item_size) {
    const std::uint32_t count = U32();
    Require(count <= rest_.size() / item_size, ERROR_INVALID_DATA);
    return count;
  }
  [[nodiscard]] bool AtEnd() const noexcept { return rest_.empty(); }
  [[nodiscard]] std::size_t remaining() const noexcept { return rest_.size(); }

 private:
  std::uint64_t Integer(int size) {
    const std::span<const BYTE> bytes = Bytes(static_cast<std::size_t>(size));
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    return value;
  }
  std::span<const BYTE> rest_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_BYTE_CODEC_H
