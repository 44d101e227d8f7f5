// One step of an incremental hash on a caller's hash handle; the finishing step delivers the
// digest hex text.
#ifndef QLSIGN_PRIMITIVES_HASH_OPERATION_H
#define QLSIGN_PRIMITIVES_HASH_OPERATION_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

// Room the caller gives at `digestOut`: the hex text of a digest of at most 16 bytes.
inline constexpr DWORD kDigestHexCapacity = 32;

[[nodiscard]] BOOL HashOperation(HCRYPTHASH hash, const std::uint8_t* data, std::int32_t dataLen,
                                 std::int32_t finish, std::uint8_t* digestOut, DWORD* digestOutLen);

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_HASH_OPERATION_H
