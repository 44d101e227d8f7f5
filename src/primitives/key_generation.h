// Fresh random DES and AES-128 keys, handed to the caller as plain bytes.
#ifndef QLSIGN_PRIMITIVES_KEY_GENERATION_H
#define QLSIGN_PRIMITIVES_KEY_GENERATION_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

// Room the caller gives at `keyOut`: enough for either cipher's key.
inline constexpr DWORD kGeneratedKeyCapacity = 16;

[[nodiscard]] BOOL GenKey(std::int32_t cipher, std::uint8_t* keyOut, DWORD* keyOutLen);

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_KEY_GENERATION_H
