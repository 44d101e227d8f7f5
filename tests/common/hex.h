// The tests' one reading and writing of hex text (fixture values, literals in tables): two digits
// a byte; read in either case, nothing else; written in lower case.
#ifndef QLSIGN_TESTS_COMMON_HEX_H
#define QLSIGN_TESTS_COMMON_HEX_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qlsign::test {

inline std::optional<int> HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

// The bytes of `hex`, or nothing when it has an odd length or a character that is no digit.
inline std::optional<std::vector<std::uint8_t>> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const std::optional<int> high = HexDigit(hex[at]);
    const std::optional<int> low = HexDigit(hex[at + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

// For literals written in a test: a malformed one is the test's own mistake, so it throws.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::optional<std::vector<std::uint8_t>> bytes = DecodeHex(hex);
  if (!bytes) throw std::invalid_argument("not hex: \"" + std::string(hex) + "\"");
  return *std::move(bytes);
}

// Lower-case digits, two a byte: the form the tests compare bytes in, so that a failure shows them.
inline std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0xF];
  }
  return hex;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_HEX_H
