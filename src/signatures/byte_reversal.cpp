/*
 * Mirrors a buffer in place; a second call restores it.
 */
#include "signatures/byte_reversal.h"

#include <algorithm>

namespace qlsign::signatures {

void ReverseBytes(BYTE* bytes, std::size_t count) noexcept {
  // Below 2, `bytes` is never dereferenced.
  if (count < 2) return;
  std::reverse(bytes, bytes + count);
}

}  // namespace qlsign::signatures
