// One certificate of a store file, with its id, thumbprint and properties, as both versions of the
// file write it.
#ifndef CRYPTOAPI_SRC_STORE_RECORD_H
#define CRYPTOAPI_SRC_STORE_RECORD_H

#include <memory>
#include <vector>

#include "stores/store_contents.h"
#include "text/byte_codec.h"

namespace cryptoapi {

// id, SHA-1, DER length, property count: the least a certificate takes.
constexpr std::size_t kSmallestCertificateRecord = 8 + kSha1Size + 4 + 4;

void WriteProperties(ByteWriter& out, const PropertyMap& properties);
[[nodiscard]] PropertyMap ReadProperties(ByteReader& in);
// Reads past properties as ReadProperties reads them, keeping none.
void SkipProperties(ByteReader& in);

void WriteCertificateRecord(ByteWriter& out, const StoredCertificate& certificate);
// The DER stays inside `owner`, which holds the bytes `in` reads.
[[nodiscard]] StoredCertificate ReadCertificateRecord(
    ByteReader& in, const std::shared_ptr<const std::vector<BYTE>>& owner);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_RECORD_H
