#include "containers/container_file_format.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <openssl/evp.h>

#include "text/byte_codec.h"
#include "files/file_checksum.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::uint32_t kContainerMagic = 0x434B4C51;  // "QLKC"
constexpr std::uint32_t kContainerVersion = 1;
constexpr std::uint32_t kExportableFlag = 1;
constexpr std::uint32_t kSealedFlag = 2;
constexpr std::size_t kKeyFixedSize = 16;  // key spec, flags and two lengths

std::size_t EncodedSize(const ContainerContents& contents) {
  std::size_t size = 8 + 4 + 2 * contents.name.size() + 4 + kFileChecksumSize;
  for (const ContainerKey& key : contents.keys) {
    size += kKeyFixedSize + key.private_blob.size() + key.certificate.size() + 4 +
            key.public_blob.size();
  }
  return size;
}

void WriteName(ByteWriter& writer, std::u16string_view name) {
  writer.U32(static_cast<std::uint32_t>(2 * name.size()));
  for (const char16_t unit : name) {
    const std::array<BYTE, 2> bytes{static_cast<BYTE>(unit & 0xFF), static_cast<BYTE>(unit >> 8)};
    writer.Bytes(bytes);
  }
}

std::u16string ReadName(ByteReader& reader) {
  const std::span<const BYTE> bytes = reader.Sized();
  Require(bytes.size() % 2 == 0, ERROR_INVALID_DATA);
  std::u16string name;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    name += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return name;
}

ContainerKey ReadKey(ByteReader& reader) {
  ContainerKey key;
  key.spec = reader.U32();
  Require(key.spec == AT_KEYEXCHANGE || key.spec == AT_SIGNATURE, ERROR_INVALID_DATA);
  const std::uint32_t flags = reader.U32();
  Require((flags & ~(kExportableFlag | kSealedFlag)) == 0, ERROR_INVALID_DATA);
  key.exportable = (flags & kExportableFlag) != 0;
  key.sealed = (flags & kSealedFlag) != 0;
  key.private_blob = SecretBytes(reader.Sized());
  const std::span<const BYTE> certificate = reader.Sized();
  key.certificate.assign(certificate.begin(), certificate.end());
  if (key.sealed) {
    const std::span<const BYTE> public_blob = reader.Sized();
    key.public_blob.assign(public_blob.begin(), public_blob.end());
  }
  return key;
}

ContainerContents ReadBody(std::span<const BYTE> body) {
  ByteReader reader(body);
  Require(reader.U32() == kContainerMagic && reader.U32() == kContainerVersion, ERROR_INVALID_DATA);
  ContainerContents contents;
  contents.name = ReadName(reader);
  const std::uint32_t count = reader.Count(kKeyFixedSize);
  for (std::uint32_t i = 0; i < count; ++i) {
    ContainerKey key = ReadKey(reader);
    Require(contents.Find(key.spec) == nullptr, ERROR_INVALID_DATA);
    contents.keys.push_back(std::move(key));
  }
  Require(reader.AtEnd(), ERROR_INVALID_DATA);
  return contents;
}

// Walks the keys as ReadBody does, skipping their blobs.
bool BodyShowsKeyCertificate(std::span<const BYTE> body) {
  ByteReader reader(body);
  if (reader.U32() != kContainerMagic || reader.U32() != kContainerVersion) return false;
  (void)reader.Sized();  // the name
  const std::uint32_t count = reader.Count(kKeyFixedSize);
  for (std::uint32_t i = 0; i < count; ++i) {
    (void)reader.U32();  // the key spec
    const std::uint32_t flags = reader.U32();
    (void)reader.Sized();  // the key blob
    if (!reader.Sized().empty()) return true;
    if ((flags & kSealedFlag) != 0) (void)reader.Sized();
  }
  return false;
}

}  // namespace

SecretBytes EncodeContainerFile(const ContainerContents& contents) {
  ByteWriter writer;
  // Reserved whole, so the private blobs are never left behind by a reallocation.
  writer.bytes().reserve(EncodedSize(contents));
  writer.U32(kContainerMagic);
  writer.U32(kContainerVersion);
  WriteName(writer, contents.name);
  writer.U32(static_cast<std::uint32_t>(contents.keys.size()));
  for (const ContainerKey& key : contents.keys) {
    writer.U32(key.spec);
    writer.U32((key.exportable ? kExportableFlag : 0) | (key.sealed ? kSealedFlag : 0));
    writer.Sized(key.private_blob.span());
    writer.Sized(key.certificate);
    if (key.sealed) writer.Sized(key.public_blob);
  }
  AppendFileChecksum(writer.bytes());
  return SecretBytes(std::move(writer.bytes()));
}

ContainerContents DecodeContainerFile(std::span<const BYTE> bytes, ChecksumCheck check) {
  Require(bytes.size() >= kFileChecksumSize, NTE_BAD_KEYSET);
  const std::optional<std::span<const BYTE>> body =
      check == ChecksumCheck::kCheck ? ChecksummedBody(bytes)
                                     : bytes.first(bytes.size() - kFileChecksumSize);
  Require(body.has_value(), NTE_BAD_KEYSET);
  try {
    return ReadBody(*body);
  } catch (const PlatformError&) {
    throw PlatformError(NTE_BAD_KEYSET);
  }
}

bool ShowsKeyCertificate(std::span<const BYTE> bytes) noexcept {
  if (bytes.size() < kFileChecksumSize) return false;
  try {
    return BodyShowsKeyCertificate(bytes.first(bytes.size() - kFileChecksumSize));
  } catch (const PlatformError&) {
    return false;
  }
}

}  // namespace cryptoapi
