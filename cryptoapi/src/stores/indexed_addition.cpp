#include "stores/indexed_addition.h"

#include <fcntl.h>

#include <map>

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "files/file_lock.h"
#include "handles/platform_error.h"
#include "stores/store_file_format.h"
#include "stores/store_file_io.h"
#include "stores/store_file_version1.h"
#include "stores/store_index.h"

namespace cryptoapi {

namespace {

bool Covers(const StoreIndex& index, const StoreHeader& header) noexcept {
  return index.covers.file_id == header.file_id && index.covers.generation == header.generation &&
         index.covers.committed_end == header.committed_end;
}

// The index covers an earlier state of this file, which additions only extended since.
bool Behind(const StoreIndex& index, const StoreHeader& header) noexcept {
  return index.covers.file_id == header.file_id && index.covers.generation < header.generation &&
         index.covers.committed_end >= kStoreHeaderSize &&
         index.covers.committed_end < header.committed_end;
}

// The batches of `store` from `from` to its committed end, summarised; ERROR_INVALID_DATA when
// they are not all there.
StoreBatchesSummary SummariseFrom(const OpenedStoreFile& store, const StoreHeader& header,
                                  std::uint64_t from, std::uint64_t next_id) {
  const std::size_t size = static_cast<std::size_t>(header.committed_end - from);
  const auto batches = ReadRange(store.file, from, size);
  Require(batches->size() == size, ERROR_INVALID_DATA);
  return SummariseStoreBatches(*batches, next_id);
}

// The index that the index file holds, when it is one whole index no larger than one of this
// store can be.
std::optional<StoreIndex> ReadIndex(const OpenedStoreFile& index_file, const StoreHeader& header) {
  const auto size = static_cast<std::uint64_t>(index_file.status.st_size);
  if (size > LargestStoreIndex(header.committed_end)) return std::nullopt;
  const auto bytes = ReadRange(index_file.file, 0, static_cast<std::size_t>(size));
  return DecodeStoreIndex(*bytes);
}

// The index of `store` as its header says it is now; `differs` tells whether it differs from
// the index file's.
StoreIndex CurrentIndex(const OpenedStoreFile& store, const StoreHeader& header,
                        const OpenedStoreFile& index_file, bool& differs) {
  std::optional<StoreIndex> index = ReadIndex(index_file, header);
  differs = !index || !Covers(*index, header);
  if (!differs) return *index;
  if (index && Behind(*index, header)) {
    try {
      index->Apply(SummariseFrom(store, header, index->covers.committed_end, index->next_id),
                   header);
      return *index;
    } catch (const PlatformError&) {
      // Built again from the whole file below, which tells damage from an index gone wrong.
    }
  }
  StoreIndex rebuilt;
  rebuilt.Apply(SummariseFrom(store, header, kStoreHeaderSize, 1), header);
  return rebuilt;
}

// Which certificate each addition leaves in the store: an id present (a twin's), or the next
// id, for those that `appended` lists by their position.
struct Plan {
  std::vector<std::uint64_t> ids;
  std::vector<std::size_t> appended;
};

Plan PlanAddition(const StoreIndex& index, std::span<const Thumbprint> sha1s, DWORD disposition) {
  // The first certificate of each thumbprint asked for, as the store order has them: 0 for none.
  std::map<Thumbprint, std::uint64_t> first;
  for (const Thumbprint& sha1 : sha1s) first.emplace(sha1, 0);
  for (const StoreBatchesSummary::Certificate& certificate : index.certificates) {
    const auto found = first.find(certificate.sha1);
    if (found != first.end() && found->second == 0) found->second = certificate.id;
  }
  Plan plan;
  std::uint64_t next_id = index.next_id;
  for (std::size_t i = 0; i < sha1s.size(); ++i) {
    std::uint64_t& present = first.at(sha1s[i]);
    if (present != 0 && disposition != CERT_STORE_ADD_ALWAYS) {
      Require(disposition != CERT_STORE_ADD_NEW, CRYPT_E_EXISTS);
      plan.ids.push_back(present);  // CERT_STORE_ADD_USE_EXISTING: no properties come along
      continue;
    }
    plan.ids.push_back(next_id);
    plan.appended.push_back(i);
    if (present == 0) present = next_id;
    ++next_id;
  }
  return plan;
}

// Appends what `plan` adds to the store and to `index`.
void AppendPlanned(const OpenedStoreFile& store, StoreIndex& index, const Plan& plan,
                   std::span<const SharedBytes> ders, std::span<const Thumbprint> sha1s) {
  std::vector<StoredCertificate> added;
  added.reserve(plan.appended.size());
  for (std::size_t k = 0; k < plan.appended.size(); ++k) {
    const std::size_t i = plan.appended[k];
    added.push_back(StoredCertificate{index.next_id + k, ders[i], sha1s[i], {}});
  }
  StoreBatch batch;
  batch.next_id = index.next_id + added.size();
  for (const StoredCertificate& certificate : added) batch.added.push_back(&certificate);
  const StoreHeader header = AppendBatch(store, index.covers, EncodeStoreBatch(batch));
  StoreBatchesSummary summary;
  for (const StoredCertificate& certificate : added) {
    summary.added.push_back({*certificate.sha1, certificate.id});
  }
  summary.next_id = batch.next_id;
  summary.records = added.size();
  index.Apply(summary, header);
}

// Writes `index` over the index file. The addition counted before: a write that fails leaves an
// index that the next addition does not trust, so it is not the caller's failure.
void WriteIndex(const OpenedStoreFile& index_file, const StoreIndex& index) noexcept {
  try {
    const std::vector<BYTE> bytes = EncodeStoreIndex(index);
    WriteAt(index_file.file, bytes, 0);
    if (static_cast<std::uint64_t>(index_file.status.st_size) > bytes.size()) {
      CutTo(index_file.file, bytes.size());
    }
  } catch (...) {
    // Left torn or old; its digest or its header tells the next addition so.
  }
}

}  // namespace

std::optional<std::vector<std::uint64_t>> AppendThroughIndex(const StoreFile& file,
                                                             std::span<const SharedBytes> ders,
                                                             std::span<const Thumbprint> sha1s,
                                                             DWORD disposition) {
  Require(ders.size() == sha1s.size(), E_INVALIDARG);
  if (disposition == CERT_STORE_ADD_REPLACE_EXISTING) return std::nullopt;
  file.MakeFolder();
  const FileLock lock(file.lock_path(), FileLock::Mode::kExclusive);
  file.RemoveAbandonedTemporaries();
  const std::optional<OpenedStoreFile> store = OpenStoreFile(file.path(), O_RDWR);
  if (!store) return std::nullopt;
  const auto start = ReadRange(store->file, 0, kStoreHeaderSize);
  if (IsStoreFileVersion1(*start)) return std::nullopt;
  const std::optional<StoreHeader> header = DecodeStoreHeader(*start);
  Require(header.has_value(), ERROR_INVALID_DATA);
  // Cut short of what was committed: damage, not an addition in progress.
  Require(header->committed_end <= static_cast<std::uint64_t>(store->status.st_size),
          ERROR_INVALID_DATA);

  const std::optional<OpenedStoreFile> index_file =
      OpenStoreFile(file.index_path(), O_RDWR | O_CREAT);
  Require(index_file.has_value(), CRYPT_E_FILE_ERROR);
  bool differs = false;
  StoreIndex index = CurrentIndex(*store, *header, *index_file, differs);
  if (RewritePays(index.records, index.certificates.size())) {
    if (differs) WriteIndex(*index_file, index);
    return std::nullopt;
  }
  const Plan plan = PlanAddition(index, sha1s, disposition);
  if (!plan.appended.empty()) {
    AppendPlanned(*store, index, plan, ders, sha1s);
    differs = true;
  }
  if (differs) WriteIndex(*index_file, index);
  return plan.ids;
}

}  // namespace cryptoapi
