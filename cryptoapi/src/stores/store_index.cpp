/*
 * Turns a StoreIndex into the bytes of its file and back, and brings one up to date with batches
 * added to the store. Encoding and decoding walk the same fields in the same order, so a change to
 * one needs the same change to the other and to the sizes below, by which lengths are checked.
 */
#include "stores/store_index.h"

#include <algorithm>
#include <array>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "stores/store_record.h"
#include "text/byte_codec.h"

namespace cryptoapi {

namespace {

constexpr std::array<BYTE, 8> kMagic = {'Q', 'L', 'S', 'G', 'S', 'I', 'D', 'X'};
constexpr std::uint32_t kStoreIndexVersion = 1;
// 56 bytes; an index without certificates is these and the 20-byte digest, 76 in all.
constexpr std::size_t kIndexHeaderSize = 8 + 4 + 8 + 8 + 8 + 8 + 8 + 4;
constexpr std::size_t kIndexEntrySize = kSha1Size + 8;

bool Holds(const std::vector<StoreBatchesSummary::Certificate>& certificates, std::uint64_t id) {
  return std::ranges::binary_search(certificates, id, {}, &StoreBatchesSummary::Certificate::id);
}

}  // namespace

void StoreIndex::Apply(const StoreBatchesSummary& summary, const StoreHeader& header) {
  // Added certificates go in before the changed ids are looked up, so a changed id may name one of
  // them. Their ids must ascend past those already held, because Holds searches by halving.
  certificates.insert(certificates.end(), summary.added.begin(), summary.added.end());
  for (const std::uint64_t id : summary.changed) {
    Require(Holds(certificates, id), ERROR_INVALID_DATA);
  }
  next_id = summary.next_id;
  records += summary.records;
  covers = header;
}

std::uint64_t LargestStoreIndex(std::uint64_t committed_end) noexcept {
  // A record takes at least 36 bytes of the store, so 3600 committed bytes bound the index at 56 +
  // 100 * 28 + 20 = 2876.
  return kIndexHeaderSize + (committed_end / kSmallestCertificateRecord) * kIndexEntrySize +
         kSha1Size;
}

std::vector<BYTE> EncodeStoreIndex(const StoreIndex& index) {
  ByteWriter out;
  out.Bytes(kMagic);
  out.U32(kStoreIndexVersion);
  out.U64(index.covers.file_id);
  out.U64(index.covers.generation);
  out.U64(index.covers.committed_end);
  out.U64(index.next_id);
  out.U64(index.records);
  out.U32(static_cast<std::uint32_t>(index.certificates.size()));
  for (const StoreBatchesSummary::Certificate& certificate : index.certificates) {
    out.Bytes(certificate.sha1);
    out.U64(certificate.id);
  }
  const Thumbprint digest = Sha1Of(out.bytes());
  out.Bytes(digest);
  return std::move(out.bytes());
}

std::optional<StoreIndex> DecodeStoreIndex(std::span<const BYTE> bytes) {
  if (bytes.size() < kIndexHeaderSize + kSha1Size) return std::nullopt;
  const std::span<const BYTE> body = bytes.first(bytes.size() - kSha1Size);
  const Thumbprint digest = Sha1Of(body);
  if (!std::ranges::equal(digest, bytes.last(kSha1Size))) return std::nullopt;
  if (!std::ranges::equal(body.first(kMagic.size()), kMagic)) return std::nullopt;
  ByteReader in(body.subspan(kMagic.size()));
  if (in.U32() != kStoreIndexVersion) return std::nullopt;
  StoreIndex index;
  index.covers.file_id = in.U64();
  index.covers.generation = in.U64();
  index.covers.committed_end = in.U64();
  index.next_id = in.U64();
  index.records = in.U64();
  const std::uint64_t count = in.U32();
  // The 64-bit count keeps the product from wrapping, and the exact match comes before the count
  // sizes the vector.
  if (in.remaining() != count * kIndexEntrySize) return std::nullopt;
  index.certificates.resize(count);
  for (StoreBatchesSummary::Certificate& certificate : index.certificates) {
    const std::span<const BYTE> sha1 = in.Bytes(kSha1Size);
    std::copy(sha1.begin(), sha1.end(), certificate.sha1.begin());
    certificate.id = in.U64();
  }
  return index;
}

}  // namespace cryptoapi
