/*
 * Renders digest bytes as hex text through a digit table.
 */
#include "primitives/digest_hex.h"

namespace qlsign::primitives {

void WriteDigestHex(const std::uint8_t* digest, std::size_t digestSize,
                    std::uint8_t* out) noexcept {
  static constexpr char kLowerHexDigits[] = "0123456789abcdef";
  // 0xA3 gives 'a' then '3'; `out` must not overlap `digest`, as writing runs ahead of reading.
  for (std::size_t i = 0; i < digestSize; ++i) {
    *out++ = static_cast<std::uint8_t>(kLowerHexDigits[digest[i] >> 4]);
    *out++ = static_cast<std::uint8_t>(kLowerHexDigits[digest[i] & 0x0F]);
  }
}

}  // namespace qlsign::primitives
