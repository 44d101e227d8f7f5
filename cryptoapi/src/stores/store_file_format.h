// The bytes of a store file. Little-endian throughout:
//   magic "QLSGSTOR", u32 version (1), u64 next id, u32 certificate count;
//   per certificate: u64 id, 20-byte SHA-1 of the DER, u32 DER length, the DER,
//                    u32 property count, per property: u32 property id, u32 length, the encoding;
//   SHA-1 of every byte before it.
// The trailing digest makes damage and truncation visible on reading; the certificates inside
// are not decoded.
#ifndef CRYPTOAPI_SRC_STORE_FILE_FORMAT_H
#define CRYPTOAPI_SRC_STORE_FILE_FORMAT_H

#include <memory>
#include <vector>

#include "stores/store_contents.h"

namespace cryptoapi {

constexpr std::uint32_t kStoreFileVersion = 1;

[[nodiscard]] std::vector<BYTE> EncodeStoreFile(const StoreContents& contents);

// The contents of a file's bytes; the certificates' DER stays inside `bytes`. Throws
// PlatformError(ERROR_INVALID_DATA) for anything but a whole, undamaged file of this version.
[[nodiscard]] StoreContents DecodeStoreFile(std::shared_ptr<const std::vector<BYTE>> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_FORMAT_H
