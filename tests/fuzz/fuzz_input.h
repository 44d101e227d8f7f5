// Reads a fuzzer's input as the fields a target calls with: length-prefixed parts first, the rest
// last. A part cut short by the end of the input is what is left, so every input is some call.
#ifndef QLSIGN_TESTS_FUZZ_FUZZ_INPUT_H
#define QLSIGN_TESTS_FUZZ_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qlsign::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  // One byte, or 0 past the end.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }

  // A 16-bit little-endian length, then that many bytes (or what is left).
  std::span<const std::uint8_t> Sized16() {
    const std::size_t low = Byte();
    const std::size_t length = low | (static_cast<std::size_t>(Byte()) << 8);
    return Take(length);
  }

  // `count` UTF-16 code units, little-endian, and a terminator after them.
  std::vector<char16_t> Text16(std::size_t count) {
    const std::span<const std::uint8_t> bytes = Take(2 * count);
    std::vector<char16_t> text;
    text.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    text.push_back(0);
    return text;
  }

  std::span<const std::uint8_t> Rest() { return Take(rest_.size()); }

 private:
  std::span<const std::uint8_t> Take(std::size_t length) {
    const std::span<const std::uint8_t> part = rest_.first(std::min(length, rest_.size()));
    rest_ = rest_.subspan(part.size());
    return part;
  }

  std::span<const std::uint8_t> rest_;
};

// The bytes of `part` in a heap block of their own, so that AddressSanitizer sees a read past them.
inline std::vector<std::uint8_t> OwnCopy(std::span<const std::uint8_t> part) {
  return std::vector<std::uint8_t>(part.begin(), part.end());
}

}  // namespace qlsign::fuzz

#endif  // QLSIGN_TESTS_FUZZ_FUZZ_INPUT_H
