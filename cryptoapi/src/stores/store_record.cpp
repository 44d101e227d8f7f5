/*
 * Writes and reads certificate records field by field, in one order that the writers, the readers
 * and SkipProperties share. The readers lean on ByteReader's bounds checks, so a record cut short
 * throws ERROR_INVALID_DATA instead of yielding a partial one.
 */
#include "stores/store_record.h"

#include <algorithm>

namespace cryptoapi {

namespace {

// A u32 id and a u32 length with an empty value; with 20 bytes left, Count refuses more than 2
// properties.
constexpr std::size_t kSmallestProperty = 8;

}  // namespace

void WriteProperties(ByteWriter& out, const PropertyMap& properties) {
  out.U32(static_cast<std::uint32_t>(properties.size()));
  for (const auto& [id, value] : properties) {
    out.U32(id);
    out.Sized(value);
  }
}

PropertyMap ReadProperties(ByteReader& in) {
  PropertyMap properties;
  const std::uint32_t count = in.Count(kSmallestProperty);
  for (std::uint32_t i = 0; i < count; ++i) {
    const DWORD id = in.U32();
    const std::span<const BYTE> value = in.Sized();
    // Copied, since the span points into the reader's bytes, which the map does not keep alive.
    properties.emplace(id, std::vector<BYTE>(value.begin(), value.end()));
  }
  return properties;
}

void SkipProperties(ByteReader& in) {
  const std::uint32_t count = in.Count(kSmallestProperty);
  for (std::uint32_t i = 0; i < count; ++i) {
    static_cast<void>(in.U32());
    static_cast<void>(in.Sized());
  }
}

void WriteCertificateRecord(ByteWriter& out, const StoredCertificate& certificate) {
  out.U64(certificate.id);
  // Hashes the DER only when the certificate carries no thumbprint yet.
  out.Bytes(certificate.sha1 ? *certificate.sha1 : Sha1Of(certificate.der.bytes));
  out.Sized(certificate.der.bytes);
  WriteProperties(out, certificate.properties);
}

StoredCertificate ReadCertificateRecord(ByteReader& in,
                                        const std::shared_ptr<const std::vector<BYTE>>& owner) {
  StoredCertificate certificate;
  certificate.id = in.U64();
  const std::span<const BYTE> sha1 = in.Bytes(kSha1Size);
  certificate.sha1.emplace();
  std::copy(sha1.begin(), sha1.end(), certificate.sha1->begin());
  certificate.der = SharedBytes{owner, in.Sized()};
  certificate.properties = ReadProperties(in);
  return certificate;
}

}  // namespace cryptoapi
