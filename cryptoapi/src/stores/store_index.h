// The thumbprint index beside a store file, which lets an addition find the twins of its
// certificates without reading the store. Derived data, never the only copy: an index that is
// missing, damaged, torn by a writer that died, or of another file is built again from the store
// file; one that covers less of the file than is committed now catches up on the batches past
// the end it covers. Little-endian throughout:
//   magic "QLSGSIDX", u32 version (1), the store file's u64 file id, u64 generation and
//   u64 committed end that it covers, u64 next id, u64 records in the batches, u32 certificate
//   count; per certificate: 20-byte SHA-1 of the DER, u64 id, in store order; SHA-1 of every
//   byte before it.
#ifndef CRYPTOAPI_SRC_STORE_INDEX_H
#define CRYPTOAPI_SRC_STORE_INDEX_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stores/store_file_format.h"

namespace cryptoapi {

struct StoreIndex {
  StoreHeader covers;  // the store file's header when the index was last brought up to date
  std::uint64_t next_id = 1;
  std::size_t records = 0;  // as ParsedStoreFile counts them: tells when a rewrite pays
  std::vector<StoreBatchesSummary::Certificate> certificates;  // ascending ids

  // Takes in what batches past the end it covers hold, which end at `header`. Throws
  // PlatformError(ERROR_INVALID_DATA) when a batch gives properties to a certificate it does
  // not hold.
  void Apply(const StoreBatchesSummary& summary, const StoreHeader& header);
};

// The largest index that a store file of `committed_end` bytes can have: sizes are bounded by it
// before anything is read.
[[nodiscard]] std::uint64_t LargestStoreIndex(std::uint64_t committed_end) noexcept;

[[nodiscard]] std::vector<BYTE> EncodeStoreIndex(const StoreIndex& index);
// The index that `bytes` hold, or nothing when they are not one whole index of this version.
[[nodiscard]] std::optional<StoreIndex> DecodeStoreIndex(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_INDEX_H
