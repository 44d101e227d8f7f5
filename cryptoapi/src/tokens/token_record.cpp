/*
 * Turns a token record into bytes and back. Encoding writes the fields in a fixed order and
 * appends a checksum; decoding verifies that checksum before it parses anything, then reads the
 * fields in the same order. Fields carry no tags, so the writing and reading sides must change
 * together.
 */
#include "tokens/token_record.h"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include "text/byte_codec.h"
#include "files/file_checksum.h"
#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// Stored low byte first, this gives the bytes 51 4C 54 4B, which read "QLTK".
constexpr std::uint32_t kTokenMagic = 0x4B544C51;  // "QLTK"
constexpr std::uint32_t kTokenVersion = 2;

std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}

std::u16string Utf16Text(std::span<const BYTE> bytes) {
  // An odd length would make the loop read one byte past the end.
  Require(bytes.size() % 2 == 0, ERROR_INVALID_DATA);
  std::u16string text;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // The low byte comes first: 41 04 becomes 0x0441.
    text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return text;
}

std::vector<BYTE> Copy(std::span<const BYTE> bytes) {
  return {bytes.begin(), bytes.end()};
}

PinSeal ReadPinSeal(ByteReader& reader) {
  PinSeal seal;
  seal.iterations = reader.U32();
  seal.salt = Copy(reader.Sized());
  seal.sealed_wrapping_key = Copy(reader.Sized());
  seal.wrong_tries = reader.U32();
  return seal;
}

void WritePinSeal(ByteWriter& writer, const PinSeal& seal) {
  writer.U32(seal.iterations);
  writer.Sized(seal.salt);
  writer.Sized(seal.sealed_wrapping_key);
  writer.U32(seal.wrong_tries);
}

TokenRecord ReadBody(std::span<const BYTE> body) {
  ByteReader reader(body);
  // The operands run left to right, and each read advances the reader, so the magic must stay
  // before the version.
  Require(reader.U32() == kTokenMagic && reader.U32() == kTokenVersion, ERROR_INVALID_DATA);
  TokenRecord record;
  record.identity = Copy(reader.Sized());
  record.name = Utf16Text(reader.Sized());
  record.provider_type = reader.U32();
  record.user_pin = ReadPinSeal(reader);
  record.admin_pin = ReadPinSeal(reader);
  record.wrapping_public_key = Copy(reader.Sized());
  // Bytes left over after the last field make the record invalid, even when its checksum matches.
  Require(reader.AtEnd(), ERROR_INVALID_DATA);
  return record;
}

}  // namespace

std::vector<BYTE> EncodeTokenRecord(const TokenRecord& record) {
  ByteWriter writer;
  writer.U32(kTokenMagic);
  writer.U32(kTokenVersion);
  writer.Sized(record.identity);
  writer.Sized(Utf16Bytes(record.name));
  writer.U32(record.provider_type);
  WritePinSeal(writer, record.user_pin);
  WritePinSeal(writer, record.admin_pin);
  writer.Sized(record.wrapping_public_key);
  // This must stay the last write, since the checksum covers what precedes it.
  AppendFileChecksum(writer.bytes());
  return std::move(writer.bytes());
}

TokenRecord DecodeTokenRecord(std::span<const BYTE> bytes) {
  const std::optional<std::span<const BYTE>> body = ChecksummedBody(bytes);
  Require(body.has_value(), NTE_KEYSET_ENTRY_BAD);
  try {
    return ReadBody(*body);
  } catch (const PlatformError&) {
    // Parsing failures such as ERROR_INVALID_DATA are replaced here, so callers see the same code
    // as for a bad checksum.
    throw PlatformError(NTE_KEYSET_ENTRY_BAD);
  }
}

}  // namespace cryptoapi
