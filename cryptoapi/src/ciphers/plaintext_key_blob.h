// PLAINTEXTKEYBLOB in the platform's published layout (little-endian): a BLOBHEADER
// {bType = PLAINTEXTKEYBLOB, bVersion = CUR_BLOB_VERSION, reserved, aiKeyAlg}, a DWORD key length,
// then the key bytes. A blob exported on one host imports on the other.
#ifndef CRYPTOAPI_SRC_PLAINTEXT_KEY_BLOB_H
#define CRYPTOAPI_SRC_PLAINTEXT_KEY_BLOB_H

#include <span>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

inline constexpr DWORD kPlaintextKeyBlobHeadSize = 12;  // BLOBHEADER and the key length

struct PlaintextKey {
  ALG_ID algorithm;
  std::span<const BYTE> key;  // within the blob
};

// The header and key of `blob`, which may be longer than the key needs. A blob too short for its
// head or its key fails with NTE_BAD_DATA, another blob type with NTE_BAD_TYPE, another version
// with NTE_BAD_VER. Whether the algorithm and key length fit is the importer's to check.
[[nodiscard]] PlaintextKey ReadPlaintextKeyBlob(std::span<const BYTE> blob);

[[nodiscard]] constexpr DWORD PlaintextKeyBlobSize(DWORD key_length) noexcept {
  return kPlaintextKeyBlobHeadSize + key_length;
}

// Writes the blob of `key` to `out`, which holds PlaintextKeyBlobSize(key.size()) bytes.
void WritePlaintextKeyBlob(ALG_ID algorithm, std::span<const BYTE> key, std::span<BYTE> out);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PLAINTEXT_KEY_BLOB_H
