/*
 * Turns store contents into the bytes of a store file and back, with no file access of its own.
 * Encoding builds a batch body, frames it with its length and digest and, for a whole file, puts a
 * header before it whose committed end covers that batch. Decoding runs the other way through one
 * batch walker, which either applies the records to a StoreContents or only summarises them. Both
 * uses share a running next id with the walker, so ids are checked across batches as well as
 * within one. Input that breaks the format throws ERROR_INVALID_DATA.
 */
#include "stores/store_file_format.h"

#include <algorithm>
#include <array>

#include <openssl/rand.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/library_context.h"
#include "stores/store_file_version1.h"
#include "stores/store_record.h"
#include "text/byte_codec.h"

namespace cryptoapi {

namespace {

constexpr std::array<BYTE, 8> kMagic = {'Q', 'L', 'S', 'G', 'S', 'T', 'O', 'R'};
// The digest takes the header's last 20 of 56 bytes, so it covers the first 36.
constexpr std::size_t kHeaderDigestOffset = kStoreHeaderSize - kSha1Size;
constexpr std::uint32_t kCertificateRecord = 1;
constexpr std::uint32_t kPropertiesRecord = 2;
// body length, next id, record count, digest: the least a batch takes.
constexpr std::size_t kSmallestBatch = 4 + 8 + 4 + kSha1Size;
// Past this many records beyond two per certificate, the next change writes the file anew.
constexpr std::size_t kRecordsBeforeRewrite = 64;

// The four-iterator form compares lengths too, so spans of different sizes are unequal and neither
// is read past its end.
bool Equal(std::span<const BYTE> a, std::span<const BYTE> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Applies one record to `contents`. New certificates come in ascending ids; new properties are for
// a certificate that an earlier record added.
void ApplyRecord(StoreContents& contents, ByteReader& in,
                 const std::shared_ptr<const std::vector<BYTE>>& owner) {
  // A throw here leaves the records before it applied, so callers pass contents they can discard,
  // as Parse does with its copy.
  const std::uint32_t kind = in.U32();
  if (kind == kCertificateRecord) {
    StoredCertificate certificate = ReadCertificateRecord(in, owner);
    const std::uint64_t last = contents.certificates.empty() ? 0 : contents.certificates.back().id;
    // Gaps are allowed, going back is not: with next id 6, a record with id 8 passes and makes it
    // 9, while id 5 is refused. Id 0 is refused even in an empty store, because `last` is then 0.
    Require(certificate.id > last && certificate.id >= contents.next_id, ERROR_INVALID_DATA);
    contents.next_id = certificate.id + 1;
    contents.certificates.push_back(std::move(certificate));
    return;
  }
  Require(kind == kPropertiesRecord, ERROR_INVALID_DATA);
  StoredCertificate* certificate = contents.Find(in.U64());
  Require(certificate != nullptr, ERROR_INVALID_DATA);
  certificate->properties = ReadProperties(in);
}

// Calls `apply` with a reader of each batch's records, its next id and its record count, after
// checking the batch's digest; then checks that the records filled it and the next id moved on.
void ForEachBatch(std::span<const BYTE> batches, std::uint64_t& next_id,
                  const std::function<void(ByteReader& records, std::uint32_t count)>& apply) {
  ByteReader batchReader(batches);
  while (!batchReader.AtEnd()) {
    Require(batchReader.remaining() >= kSmallestBatch, ERROR_INVALID_DATA);
    const std::span<const BYTE> body = batchReader.Sized();
    // The digest is checked before any of the body is interpreted, so `apply` sees only records
    // that match it.
    Require(Equal(Sha1Of(body), batchReader.Bytes(kSha1Size)), ERROR_INVALID_DATA);
    ByteReader in(body);
    const std::uint64_t batch_next_id = in.U64();
    const std::uint32_t count = in.Count(4);
    apply(in, count);
    // `next_id` refers to the value that `apply` raises, so this compares with the ids just read.
    // The batch may name a higher one: if certificate 5 was removed before a rewrite, the last id
    // is 4 but the stored next id stays 6, and 5 is not given out again.
    Require(in.AtEnd() && batch_next_id >= next_id, ERROR_INVALID_DATA);
    next_id = batch_next_id;
  }
}

std::uint64_t NewFileId() {
  std::array<BYTE, 8> bytes{};
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), bytes.data(), bytes.size(), 0) == 1,
          NTE_FAIL);
  ByteReader in(bytes);
  return in.U64();
}

}  // namespace

// With 10 certificates the limit is 84 records: 84 still allows an append, 85 does not.
bool RewritePays(std::size_t records, std::size_t certificates) noexcept {
  return records > 2 * certificates + kRecordsBeforeRewrite;
}

// EncodeStoreFile draws the id itself and returns only bytes, so its caller gets the id back by
// decoding the header.
std::uint64_t StoreFileId(std::span<const BYTE> bytes) {
  const std::optional<StoreHeader> header = DecodeStoreHeader(bytes);
  Require(header.has_value(), ERROR_INVALID_DATA);
  return header->file_id;
}

std::vector<BYTE> EncodeStoreHeader(const StoreHeader& header) {
  ByteWriter out;
  out.Bytes(kMagic);
  out.U32(kStoreFileVersion);
  out.U64(header.generation);
  out.U64(header.file_id);
  out.U64(header.committed_end);
  // Taken before the digest is appended, so it covers just the fields above, in the order
  // DecodeStoreHeader reads them.
  const Thumbprint digest = Sha1Of(out.bytes());
  out.Bytes(digest);
  return std::move(out.bytes());
}

std::vector<BYTE> EncodeStoreBatch(const StoreBatch& batch) {
  ByteWriter body;
  body.U64(batch.next_id);
  body.U32(static_cast<std::uint32_t>(batch.added.size() + batch.changed.size()));
  // These certificates are already in the file, so their records can come before the added ones.
  for (const StoredCertificate* certificate : batch.changed) {
    body.U32(kPropertiesRecord);
    body.U64(certificate->id);
    WriteProperties(body, certificate->properties);
  }
  // Must be in ascending id order, or decoding refuses the batch.
  for (const StoredCertificate* certificate : batch.added) {
    body.U32(kCertificateRecord);
    WriteCertificateRecord(body, *certificate);
  }
  ByteWriter out;
  out.Sized(body.bytes());
  out.Bytes(Sha1Of(body.bytes()));
  return std::move(out.bytes());
}

// Every certificate becomes one record with its current properties, which brings the record count
// back to the certificate count. An empty store still gets a batch of 36 bytes, which keeps its
// next id.
std::vector<BYTE> EncodeStoreFile(const StoreContents& contents, std::uint64_t generation) {
  StoreBatch batch;
  batch.next_id = contents.next_id;
  for (const StoredCertificate& certificate : contents.certificates) {
    batch.added.push_back(&certificate);
  }
  std::vector<BYTE> batchBytes = EncodeStoreBatch(batch);
  std::vector<BYTE> bytes =
      EncodeStoreHeader(StoreHeader{generation, NewFileId(), kStoreHeaderSize + batchBytes.size()});
  bytes.insert(bytes.end(), batchBytes.begin(), batchBytes.end());
  return bytes;
}

// Fewer than 12 bytes, another magic or another version give nothing, so the caller can try
// another format. Once magic and version match, anything wrong throws, such as a file of 30 bytes.
std::optional<StoreHeader> DecodeStoreHeader(std::span<const BYTE> bytes) {
  if (bytes.size() < kMagic.size() + 4 || !Equal(bytes.first(kMagic.size()), kMagic)) {
    return std::nullopt;
  }
  ByteReader in(bytes.subspan(kMagic.size()));
  if (in.U32() != kStoreFileVersion) return std::nullopt;
  Require(bytes.size() >= kStoreHeaderSize, ERROR_INVALID_DATA);
  StoreHeader header;
  header.generation = in.U64();
  header.file_id = in.U64();
  header.committed_end = in.U64();
  const Thumbprint digest = Sha1Of(bytes.first(kHeaderDigestOffset));
  Require(Equal(digest, in.Bytes(kSha1Size)), ERROR_INVALID_DATA);
  // Callers subtract the header size from this unsigned value, which would wrap if it were
  // smaller. The upper bound is theirs to check against the file size.
  Require(header.committed_end >= kStoreHeaderSize, ERROR_INVALID_DATA);
  return header;
}

std::size_t ApplyStoreBatches(StoreContents& contents, std::span<const BYTE> batches,
                              const std::shared_ptr<const std::vector<BYTE>>& owner) {
  std::size_t records = 0;
  ForEachBatch(batches, contents.next_id, [&](ByteReader& in, std::uint32_t count) {
    // One growth for the batch, not one per doubling (a rewritten file is one batch of them all);
    // no more than the body can hold, whatever its count says.
    contents.certificates.reserve(
        contents.certificates.size() +
        std::min<std::size_t>(count, in.remaining() / kSmallestCertificateRecord));
    for (std::uint32_t i = 0; i < count; ++i) ApplyRecord(contents, in, owner);
    // Property records count as well, since this total is what RewritePays weighs against the
    // certificates.
    records += count;
  });
  return records;
}

StoreBatchesSummary SummariseStoreBatches(std::span<const BYTE> batches, std::uint64_t next_id) {
  StoreBatchesSummary summary;
  summary.next_id = next_id;
  ForEachBatch(batches, summary.next_id, [&](ByteReader& in, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t kind = in.U32();
      Require(kind == kCertificateRecord || kind == kPropertiesRecord, ERROR_INVALID_DATA);
      const std::uint64_t id = in.U64();
      if (kind == kPropertiesRecord) {
        // There are no contents to look the id up in, so it is passed on as read. An id repeats
        // here if several records change it, and may also be in `added`.
        summary.changed.push_back(id);
        SkipProperties(in);
        continue;
      }
      // New certificates come in ascending ids, from the next id of the batches before.
      const std::uint64_t last = summary.added.empty() ? 0 : summary.added.back().id;
      Require(id > last && id >= summary.next_id, ERROR_INVALID_DATA);
      StoreBatchesSummary::Certificate certificate;
      const std::span<const BYTE> sha1 = in.Bytes(kSha1Size);
      std::copy(sha1.begin(), sha1.end(), certificate.sha1.begin());
      certificate.id = id;
      // Steps over the DER to reach the properties.
      static_cast<void>(in.Sized());
      SkipProperties(in);
      summary.added.push_back(certificate);
      summary.next_id = id + 1;
    }
    summary.records += count;
  });
  return summary;
}

StoreContents DecodeStoreFile(std::shared_ptr<const std::vector<BYTE>> bytes) {
  const std::span<const BYTE> whole(bytes->data(), bytes->size());
  if (IsStoreFileVersion1(whole)) return DecodeStoreFileVersion1(std::move(bytes));
  const std::optional<StoreHeader> header = DecodeStoreHeader(whole);
  Require(header.has_value() && header->committed_end <= whole.size(), ERROR_INVALID_DATA);
  StoreContents contents;
  ApplyStoreBatches(
      contents, whole.subspan(kStoreHeaderSize, header->committed_end - kStoreHeaderSize), bytes);
  return contents;
}

}  // namespace cryptoapi
