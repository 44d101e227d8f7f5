// Bare signatures cross the interface most significant byte first; the platform's providers make
// and expect them least significant byte first. One reversal turns either order into the other.
#ifndef QLSIGN_SIGNATURES_BYTE_REVERSAL_H
#define QLSIGN_SIGNATURES_BYTE_REVERSAL_H

#include <cstddef>

#include "platform/platform.h"

namespace qlsign::signatures {

// Swaps byte i with byte count - 1 - i for every i below count / 2, in place: an odd count leaves
// the middle byte where it is, and fewer than 2 bytes change nothing.
void ReverseBytes(BYTE* bytes, std::size_t count) noexcept;

}  // namespace qlsign::signatures

#endif  // QLSIGN_SIGNATURES_BYTE_REVERSAL_H
