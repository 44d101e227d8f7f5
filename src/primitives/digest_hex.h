// The digest hex text: each digest byte as two lowercase hex digits, high nibble first, with no
// separator and no terminator.
#ifndef QLSIGN_PRIMITIVES_DIGEST_HEX_H
#define QLSIGN_PRIMITIVES_DIGEST_HEX_H

#include <cstddef>
#include <cstdint>

namespace qlsign::primitives {

// Writes 2 * `digestSize` characters to `out`.
void WriteDigestHex(const std::uint8_t* digest, std::size_t digestSize, std::uint8_t* out) noexcept;

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_DIGEST_HEX_H
