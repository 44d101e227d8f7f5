// A container's file, little-endian:
//   magic "QLKC", format version 1
//   name: length-prefixed UTF-16LE
//   key count, then per key: key spec, flags (1 = exportable, 2 = sealed), length-prefixed
//   PRIVATEKEYBLOB (sealed to the token's wrapping key when flag 2 is set), length-prefixed DER
//   certificate (length 0 when none), and for a sealed key its length-prefixed PUBLICKEYBLOB
//   SHA-1 of everything before it
// The checksum tells a damaged or truncated file from a whole one.
#ifndef CRYPTOAPI_SRC_CONTAINER_FILE_FORMAT_H
#define CRYPTOAPI_SRC_CONTAINER_FILE_FORMAT_H

#include <optional>
#include <span>
#include <string>

#include "containers/container_contents.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

[[nodiscard]] SecretBytes EncodeContainerFile(const ContainerContents& contents);

// Whether the checksum is to be checked: not for the bytes of a file version whose checksum
// passed before (file_contents_check.h). Its layout is read in full either way.
enum class ChecksumCheck { kCheck, kPassedBefore };

// A file that is not whole, or not of this format, fails with NTE_BAD_KEYSET: it holds no usable
// key set, as a missing container does not (the caller may still delete it and make it anew).
[[nodiscard]] ContainerContents DecodeContainerFile(std::span<const BYTE> bytes,
                                                    ChecksumCheck check = ChecksumCheck::kCheck);

// Whether the layout of `bytes` shows a key that carries its certificate, read without checking
// the checksum or copying a key: false also for bytes of another layout. A container that passes
// is finished, whatever marker lies beside it; whether it is whole is still up to
// DecodeContainerFile.
[[nodiscard]] bool ShowsKeyCertificate(std::span<const BYTE> bytes) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CONTAINER_FILE_FORMAT_H
