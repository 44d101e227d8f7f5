// The bytes of a store file. Little-endian throughout:
//   header: magic "QLSGSTOR", u32 version (2), u64 generation, u64 file id (random, drawn when the
//           file is written whole), u64 committed end, SHA-1 of the header's bytes before it;
//   then batches up to the committed end, each: u32 body length, the body, SHA-1 of the body;
//   a body: u64 next id, u32 record count, the records;
//   a record: u32 kind, then
//     kind 1, a certificate: u64 id, 20-byte SHA-1 of the DER, u32 DER length, the DER,
//                            u32 property count, per property: u32 property id, u32 length, the
//                            encoding;
//     kind 2, new properties of a certificate of an earlier batch: u64 id, then its properties as
//                            above, which replace those it had.
// An addition appends one batch past the committed end, flushes it, then moves the committed end
// in the header and flushes again: bytes past the committed end are an addition that never
// finished, which the next writer cuts off. Each batch's digest makes damage visible where it is;
// a file cut short of its committed end is damaged too. A removal writes the whole file anew as
// one batch. The certificates inside are not decoded.
#ifndef CRYPTOAPI_SRC_STORE_FILE_FORMAT_H
#define CRYPTOAPI_SRC_STORE_FILE_FORMAT_H

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "stores/store_contents.h"

namespace cryptoapi {

constexpr std::uint32_t kStoreFileVersion = 2;
constexpr std::size_t kStoreHeaderSize = 8 + 4 + 8 + 8 + 8 + 20;

struct StoreHeader {
  std::uint64_t generation = 0;  // one more with each change of the file
  // Tells a file written whole from the one it replaced, which may have had the same inode.
  std::uint64_t file_id = 0;
  std::uint64_t committed_end = kStoreHeaderSize;
};

// What a change appends: new certificates, and certificates of earlier batches whose properties
// changed (their whole property map is written).
struct StoreBatch {
  std::uint64_t next_id = 1;
  std::vector<const StoredCertificate*> added;
  std::vector<const StoredCertificate*> changed;
};

[[nodiscard]] std::vector<BYTE> EncodeStoreHeader(const StoreHeader& header);
[[nodiscard]] std::vector<BYTE> EncodeStoreBatch(const StoreBatch& batch);

// Batches of new properties pile up records that a rewrite drops: true when a file whose batches
// hold `records` records for `certificates` certificates is due to be written anew.
[[nodiscard]] bool RewritePays(std::size_t records, std::size_t certificates) noexcept;

// A whole file of this version holding `contents` as one batch, with a new file id.
[[nodiscard]] std::vector<BYTE> EncodeStoreFile(const StoreContents& contents,
                                                std::uint64_t generation = 1);
// The file id that `bytes`, a whole file of this version, carry.
[[nodiscard]] std::uint64_t StoreFileId(std::span<const BYTE> bytes);

// The header at the start of `bytes`, or nothing when they hold none of this version. Throws
// PlatformError(ERROR_INVALID_DATA) for a header of this version that is damaged.
[[nodiscard]] std::optional<StoreHeader> DecodeStoreHeader(std::span<const BYTE> bytes);

// Applies the batches that fill `batches` exactly to `contents`; the DER stays inside `owner`,
// which holds `batches`. Returns how many records they held. Throws
// PlatformError(ERROR_INVALID_DATA) for damage.
std::size_t ApplyStoreBatches(StoreContents& contents, std::span<const BYTE> batches,
                              const std::shared_ptr<const std::vector<BYTE>>& owner);

// What batches hold, as an index of the store keeps it: no DER, no properties.
struct StoreBatchesSummary {
  struct Certificate {
    Thumbprint sha1;
    std::uint64_t id = 0;
  };
  std::vector<Certificate> added;      // in store order
  std::vector<std::uint64_t> changed;  // ids given new properties, of earlier certificates too
  std::uint64_t next_id = 1;
  std::size_t records = 0;
};

// Summarises the batches that fill `batches` exactly, checked as ApplyStoreBatches checks them
// (digests, ascending ids), for a store whose ids so far are below `next_id`. Throws
// PlatformError(ERROR_INVALID_DATA) for damage.
[[nodiscard]] StoreBatchesSummary SummariseStoreBatches(std::span<const BYTE> batches,
                                                        std::uint64_t next_id);

// A whole file's contents, of this version or of version 1; the certificates' DER stays inside
// `bytes`. Throws PlatformError(ERROR_INVALID_DATA) for anything else and for damage.
[[nodiscard]] StoreContents DecodeStoreFile(std::shared_ptr<const std::vector<BYTE>> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_FORMAT_H
