#include "stores/store_file_version1.h"

#include <algorithm>
#include <array>

#include "cryptoapi/error_codes.h"
#include "files/file_checksum.h"
#include "handles/platform_error.h"
#include "stores/store_record.h"
#include "text/byte_codec.h"

namespace cryptoapi {

namespace {

constexpr std::array<BYTE, 8> kMagic = {'Q', 'L', 'S', 'G', 'S', 'T', 'O', 'R'};
constexpr std::size_t kVersionOffset = kMagic.size();

}  // namespace

bool IsStoreFileVersion1(std::span<const BYTE> bytes) noexcept {
  if (bytes.size() < kVersionOffset + 4) return false;
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return false;
  ByteReader version(bytes.subspan(kVersionOffset, 4));
  return version.U32() == kStoreFileVersion1;
}

StoreContents DecodeStoreFileVersion1(std::shared_ptr<const std::vector<BYTE>> bytes) {
  const std::span<const BYTE> whole(bytes->data(), bytes->size());
  const std::optional<std::span<const BYTE>> body = ChecksummedBody(whole);
  Require(body.has_value() && IsStoreFileVersion1(*body), ERROR_INVALID_DATA);

  ByteReader in(body->subspan(kVersionOffset + 4));
  StoreContents contents;
  contents.next_id = in.U64();
  // Ids start at 1, so the next one to give never is 0; a file that says so would be written
  // back as one that no reader takes.
  Require(contents.next_id != 0, ERROR_INVALID_DATA);
  const std::uint32_t count = in.Count(kSmallestCertificateRecord);
  contents.certificates.reserve(count);
  std::uint64_t previous_id = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    StoredCertificate certificate = ReadCertificateRecord(in, bytes);
    // Ids ascend and stay below the next one to give: store order and lookups rely on it.
    Require(certificate.id > previous_id && certificate.id < contents.next_id, ERROR_INVALID_DATA);
    previous_id = certificate.id;
    contents.certificates.push_back(std::move(certificate));
  }
  Require(in.AtEnd(), ERROR_INVALID_DATA);
  return contents;
}

std::vector<BYTE> EncodeStoreFileVersion1(const StoreContents& contents) {
  ByteWriter out;
  out.U64(0);  // room for the magic, which GCC 12 misjudges as written into an empty vector
  std::copy(kMagic.begin(), kMagic.end(), out.bytes().begin());
  out.U32(kStoreFileVersion1);
  out.U64(contents.next_id);
  out.U32(static_cast<std::uint32_t>(contents.certificates.size()));
  for (const StoredCertificate& certificate : contents.certificates) {
    WriteCertificateRecord(out, certificate);
  }
  AppendFileChecksum(out.bytes());
  return std::move(out.bytes());
}

}  // namespace cryptoapi
