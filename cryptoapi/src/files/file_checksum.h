// The platform's files (stores, containers, token records) end with the SHA-1 of everything before
// it, which tells a damaged or cut-short file from a whole one.
#ifndef CRYPTOAPI_SRC_FILE_CHECKSUM_H
#define CRYPTOAPI_SRC_FILE_CHECKSUM_H

#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

inline constexpr std::size_t kFileChecksumSize = 20;

// Appends the checksum of `bytes` to them (reserve room for it first where a reallocation must
// not leave a copy of secret bytes behind).
void AppendFileChecksum(std::vector<BYTE>& bytes);

// The bytes before the checksum, or nothing when there is no room for one or it does not match.
[[nodiscard]] std::optional<std::span<const BYTE>> ChecksummedBody(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_CHECKSUM_H
