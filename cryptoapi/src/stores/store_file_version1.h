// Store files of version 1, read so that a store written by it is upgraded: its next change
// writes the file anew in the current version. Little-endian throughout:
//   magic "QLSGSTOR", u32 version (1), u64 next id, u32 certificate count;
//   per certificate: u64 id, 20-byte SHA-1 of the DER, u32 DER length, the DER,
//                    u32 property count, per property: u32 property id, u32 length, the encoding;
//   SHA-1 of every byte before it.
#ifndef CRYPTOAPI_SRC_STORE_FILE_VERSION1_H
#define CRYPTOAPI_SRC_STORE_FILE_VERSION1_H

#include <memory>
#include <span>
#include <vector>

#include "stores/store_contents.h"

namespace cryptoapi {

constexpr std::uint32_t kStoreFileVersion1 = 1;

// True when `bytes` begin as a file of version 1 does.
[[nodiscard]] bool IsStoreFileVersion1(std::span<const BYTE> bytes) noexcept;

// The contents of a whole, undamaged file of version 1; throws PlatformError(ERROR_INVALID_DATA)
// otherwise.
[[nodiscard]] StoreContents DecodeStoreFileVersion1(std::shared_ptr<const std::vector<BYTE>> bytes);

// The bytes that version 1 wrote for `contents`, for tests of the upgrade.
[[nodiscard]] std::vector<BYTE> EncodeStoreFileVersion1(const StoreContents& contents);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_VERSION1_H
