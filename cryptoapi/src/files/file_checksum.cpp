/*
 * Ends a buffer with the SHA-1 of its bytes, and on reading recomputes that hash over all but the
 * last 20.
 */
#include "files/file_checksum.h"

#include <algorithm>

#include "certificates/certificate_thumbprint.h"

namespace cryptoapi {

void AppendFileChecksum(std::vector<BYTE>& bytes) {
  const Thumbprint checksum = Sha1Of(bytes);
  bytes.insert(bytes.end(), checksum.begin(), checksum.end());
}

std::optional<std::span<const BYTE>> ChecksummedBody(std::span<const BYTE> bytes) {
  // Exactly 20 bytes pass here: the body is then empty, and the hash of no bytes must match.
  if (bytes.size() < kFileChecksumSize) return std::nullopt;
  const std::span<const BYTE> body = bytes.first(bytes.size() - kFileChecksumSize);
  const Thumbprint checksum = Sha1Of(body);
  if (!std::equal(checksum.begin(), checksum.end(), bytes.last(kFileChecksumSize).begin())) {
    return std::nullopt;
  }
  return body;
}

}  // namespace cryptoapi
