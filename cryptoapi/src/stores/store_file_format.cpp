#include "stores/store_file_format.h"

#include <algorithm>
#include <array>

#include "text/byte_codec.h"
#include "files/file_checksum.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::array<BYTE, 8> kMagic = {'Q', 'L', 'S', 'G', 'S', 'T', 'O', 'R'};
// id, SHA-1, DER length, property count: the least a certificate takes.
constexpr std::size_t kSmallestCertificate = 8 + kSha1Size + 4 + 4;
constexpr std::size_t kSmallestProperty = 8;

void WriteCertificate(ByteWriter& out, const StoredCertificate& certificate) {
  out.U64(certificate.id);
  out.Bytes(certificate.sha1 ? *certificate.sha1 : Sha1Of(certificate.der.bytes));
  out.Sized(certificate.der.bytes);
  out.U32(static_cast<std::uint32_t>(certificate.properties.size()));
  for (const auto& [id, value] : certificate.properties) {
    out.U32(id);
    out.Sized(value);
  }
}

StoredCertificate ReadCertificate(ByteReader& in,
                                  const std::shared_ptr<const std::vector<BYTE>>& owner) {
  StoredCertificate certificate;
  certificate.id = in.U64();
  const std::span<const BYTE> sha1 = in.Bytes(kSha1Size);
  certificate.sha1.emplace();
  std::copy(sha1.begin(), sha1.end(), certificate.sha1->begin());
  certificate.der = SharedBytes{owner, in.Sized()};
  const std::uint32_t count = in.Count(kSmallestProperty);
  for (std::uint32_t i = 0; i < count; ++i) {
    const DWORD id = in.U32();
    const std::span<const BYTE> value = in.Sized();
    certificate.properties.emplace(id, std::vector<BYTE>(value.begin(), value.end()));
  }
  return certificate;
}

}  // namespace

std::vector<BYTE> EncodeStoreFile(const StoreContents& contents) {
  ByteWriter out;
  out.Bytes(kMagic);
  out.U32(kStoreFileVersion);
  out.U64(contents.next_id);
  out.U32(static_cast<std::uint32_t>(contents.certificates.size()));
  for (const StoredCertificate& certificate : contents.certificates) {
    WriteCertificate(out, certificate);
  }
  AppendFileChecksum(out.bytes());
  return std::move(out.bytes());
}

StoreContents DecodeStoreFile(std::shared_ptr<const std::vector<BYTE>> bytes) {
  const std::span<const BYTE> whole(bytes->data(), bytes->size());
  const std::optional<std::span<const BYTE>> body = ChecksummedBody(whole);
  Require(body.has_value(), ERROR_INVALID_DATA);

  ByteReader in(*body);
  const std::span<const BYTE> magic = in.Bytes(kMagic.size());
  Require(std::equal(magic.begin(), magic.end(), kMagic.begin()), ERROR_INVALID_DATA);
  Require(in.U32() == kStoreFileVersion, ERROR_INVALID_DATA);
  StoreContents contents;
  contents.next_id = in.U64();
  const std::uint32_t count = in.Count(kSmallestCertificate);
  contents.certificates.reserve(count);
  std::uint64_t previous_id = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    StoredCertificate certificate = ReadCertificate(in, bytes);
    // Ids ascend and stay below the next one to give: store order and lookups rely on it.
    Require(certificate.id > previous_id && certificate.id < contents.next_id, ERROR_INVALID_DATA);
    previous_id = certificate.id;
    contents.certificates.push_back(std::move(certificate));
  }
  Require(in.AtEnd(), ERROR_INVALID_DATA);
  return contents;
}

}  // namespace cryptoapi
