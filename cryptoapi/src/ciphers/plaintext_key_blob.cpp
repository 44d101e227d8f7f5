/*
 * Converts between a key and its blob. Reading checks each size before touching the bytes it
 * covers and returns a view into the caller's blob, which must outlive the result; writing fills a
 * buffer the caller has already sized. Both use byte-wise helpers, so host byte order and
 * alignment do not matter.
 */
#include "ciphers/plaintext_key_blob.h"

#include <algorithm>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kVersionOffset = 1;
constexpr std::size_t kAlgorithmOffset = 4;
constexpr std::size_t kKeyLengthOffset = 8;

DWORD ReadLittleEndian32(std::span<const BYTE> bytes, std::size_t offset) noexcept {
  // Widened before the shift: a byte of 0x80 or more, promoted to int, would not fit once shifted
  // by 24.
  return DWORD{bytes[offset]} | DWORD{bytes[offset + 1]} << 8 | DWORD{bytes[offset + 2]} << 16 |
         DWORD{bytes[offset + 3]} << 24;
}

void WriteLittleEndian32(std::span<BYTE> bytes, std::size_t offset, DWORD value) noexcept {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

PlaintextKey ReadPlaintextKeyBlob(std::span<const BYTE> blob) {
  Require(blob.size() >= kPlaintextKeyBlobHeadSize, NTE_BAD_DATA);
  Require(blob[kTypeOffset] == PLAINTEXTKEYBLOB, NTE_BAD_TYPE);
  // Windows documents NTE_BAD_VER for another version; Wine's provider reports NTE_BAD_DATA. We
  // follow the documentation.
  Require(blob[kVersionOffset] == CUR_BLOB_VERSION, NTE_BAD_VER);
  const DWORD key_length = ReadLittleEndian32(blob, kKeyLengthOffset);
  // The subtraction cannot wrap, as the head size was checked first, whereas key_length plus the
  // head could overflow 32 bits. A 28-byte blob admits keys up to 16 bytes.
  Require(key_length <= blob.size() - kPlaintextKeyBlobHeadSize, NTE_BAD_DATA);
  return PlaintextKey{
      .algorithm = ReadLittleEndian32(blob, kAlgorithmOffset),
      .key = blob.subspan(kPlaintextKeyBlobHeadSize, key_length),
  };
}

void WritePlaintextKeyBlob(ALG_ID algorithm, std::span<const BYTE> key, std::span<BYTE> out) {
  out[kTypeOffset] = PLAINTEXTKEYBLOB;
  out[kVersionOffset] = CUR_BLOB_VERSION;
  out[2] = 0;  // reserved
  out[3] = 0;
  WriteLittleEndian32(out, kAlgorithmOffset, algorithm);
  WriteLittleEndian32(out, kKeyLengthOffset, static_cast<DWORD>(key.size()));
  std::copy(key.begin(), key.end(), out.begin() + kPlaintextKeyBlobHeadSize);
}

}  // namespace cryptoapi
