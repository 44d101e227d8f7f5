// The order of byte strings as map keys: byte by byte, a prefix first. Written out because GCC 12
// at -O3 misreads the standard comparison of byte vectors as an unbounded read.
#ifndef CRYPTOAPI_SRC_BYTE_ORDER_H
#define CRYPTOAPI_SRC_BYTE_ORDER_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

struct ByteOrder {
  bool operator()(const std::vector<BYTE>& left, const std::vector<BYTE>& right) const noexcept {
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (left[i] != right[i]) return left[i] < right[i];
    }
    return left.size() < right.size();
  }
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_BYTE_ORDER_H
