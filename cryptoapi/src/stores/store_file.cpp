#include "stores/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cryptoapi/error_codes.h"
#include "files/atomic_file.h"
#include "files/file_access.h"
#include "files/file_descriptor.h"
#include "files/file_lock.h"
#include "files/platform_folder.h"
#include "handles/platform_error.h"
#include "stores/parsed_store_files.h"
#include "stores/store_file_format.h"
#include "stores/store_file_io.h"
#include "stores/store_file_version1.h"

namespace cryptoapi {

namespace {

constexpr char kStoresFolder[] = "stores";

// The header of the current version. A reader without the lock may see a writer's move of the
// committed end half made, so it reads the header again under the shared lock before it calls
// the file damaged; `lock_path` is empty when the caller holds the exclusive lock.
StoreHeader ReadHeader(const FileDescriptor& file, const std::vector<BYTE>& start,
                       const std::string& lock_path) {
  try {
    const std::optional<StoreHeader> header = DecodeStoreHeader(start);
    Require(header.has_value(), ERROR_INVALID_DATA);
    return *header;
  } catch (const PlatformError&) {
    if (lock_path.empty()) throw;
    const FileLock lock(lock_path, FileLock::Mode::kShared);
    const std::optional<StoreHeader> header =
        DecodeStoreHeader(*ReadRange(file, 0, kStoreHeaderSize));
    Require(header.has_value(), ERROR_INVALID_DATA);
    return *header;
  }
}

// The file as `status` describes it, with nothing parsed yet.
ParsedStoreFile Described(const struct stat& status, bool current_version, StoreHeader header) {
  ParsedStoreFile parsed;
  parsed.identity = IdentityOf(status);
  parsed.changed = status.st_ctim;
  parsed.current_version = current_version;
  parsed.header = header;
  return parsed;
}

bool SameFile(const ParsedStoreFile& known, const struct stat& status) noexcept {
  return known.current_version && known.identity.device == status.st_dev &&
         known.identity.inode == status.st_ino;
}

// The status is the one the file had when it was parsed.
bool SameStatus(const ParsedStoreFile& known, const struct stat& status) noexcept {
  return known.current_version && SameFile(known.identity, IdentityOf(status)) &&
         known.changed.tv_sec == status.st_ctim.tv_sec &&
         known.changed.tv_nsec == status.st_ctim.tv_nsec;
}

// What this process parsed of the file at `path` when its status alone shows that nothing wrote
// it since, else null. Every change of our writers gives the file another size or inode, save
// the move of the committed end over a batch already appended, which may fall within the tick of
// the times: a file parsed while it held more than it committed is read again from its header.
std::shared_ptr<const StoreContents> KeptIfUnchanged(const std::string& path) {
  const std::optional<ParsedStoreFile> known = ParsedStoreFiles::OfProcess().Find(path);
  if (!known || !known->current_version ||
      static_cast<std::uint64_t>(known->identity.size) != known->header.committed_end) {
    return nullptr;
  }
  const std::optional<struct stat> status = StatusOfOwnFile(path, FileReaders::kAnyone);
  return status && SameStatus(*known, *status) ? known->contents : nullptr;
}

// Nothing wrote the file since it was parsed.
bool Unchanged(const ParsedStoreFile& known, const struct stat& status,
               const StoreHeader& header) noexcept {
  return SameStatus(known, status) && known.header.file_id == header.file_id &&
         known.header.generation == header.generation &&
         known.header.committed_end == header.committed_end;
}

// The changes since it was parsed only appended batches.
bool Appended(const ParsedStoreFile& known, const struct stat& status,
              const StoreHeader& header) noexcept {
  return SameFile(known, status) && known.header.file_id == header.file_id &&
         known.header.generation < header.generation &&
         known.header.committed_end < header.committed_end;
}

ParsedStoreFile ParseVersion1(const FileDescriptor& file, const struct stat& status) {
  ParsedStoreFile parsed = Described(status, false, StoreHeader{});
  const auto bytes = ReadRange(file, 0, static_cast<std::size_t>(status.st_size));
  parsed.contents = std::make_shared<const StoreContents>(DecodeStoreFileVersion1(bytes));
  parsed.records = parsed.contents->certificates.size();
  return parsed;
}

// The contents of the open store file, whose status when opened was `status`: what this process
// parsed before when the file is the same and unchanged, that with the batches appended since
// when it grew, else the whole file.
ParsedStoreFile Parse(const std::string& path, const OpenedStoreFile& opened,
                      const std::string& lock_path) {
  const FileDescriptor& file = opened.file;
  const struct stat& status = opened.status;
  const auto start = ReadRange(file, 0, kStoreHeaderSize);
  // A file of the version before is replaced whole, never extended: the status describes it.
  if (IsStoreFileVersion1(*start)) return ParseVersion1(file, status);
  const StoreHeader header = ReadHeader(file, *start, lock_path);
  // Cut short of what was committed: damage, not an addition in progress. The header may be newer
  // than the open's status, when a writer appended since: it extends the file before it moves
  // the committed end, so the size is asked again only then.
  if (header.committed_end > static_cast<std::uint64_t>(status.st_size)) {
    Require(header.committed_end <= static_cast<std::uint64_t>(StatusOf(file).st_size),
            ERROR_INVALID_DATA);
  }

  std::optional<ParsedStoreFile> known = ParsedStoreFiles::OfProcess().Find(path);
  if (known && Unchanged(*known, status, header)) return *known;
  if (known && !Appended(*known, status, header)) known.reset();

  ParsedStoreFile parsed = Described(status, true, header);
  auto contents =
      known ? std::make_shared<StoreContents>(*known->contents) : std::make_shared<StoreContents>();
  const std::uint64_t from = known ? known->header.committed_end : kStoreHeaderSize;
  const auto batches = ReadRange(file, from, static_cast<std::size_t>(header.committed_end - from));
  Require(batches->size() == header.committed_end - from, ERROR_INVALID_DATA);
  parsed.records = (known ? known->records : 0) + ApplyStoreBatches(*contents, *batches, batches);
  parsed.contents = std::move(contents);
  ParsedStoreFiles::OfProcess().Keep(path, parsed);
  return parsed;
}

// What `after` appends to `before`, or nothing when it removed or reordered certificates, which
// an addition cannot say.
std::optional<StoreBatch> AppendedBatch(const StoreContents& before, const StoreContents& after) {
  if (after.certificates.size() < before.certificates.size()) return std::nullopt;
  StoreBatch batch;
  batch.next_id = after.next_id;
  for (std::size_t i = 0; i < after.certificates.size(); ++i) {
    const StoredCertificate& certificate = after.certificates[i];
    if (i >= before.certificates.size()) {
      batch.added.push_back(&certificate);
      continue;
    }
    const StoredCertificate& was = before.certificates[i];
    if (was.id != certificate.id) return std::nullopt;
    if (was.properties != certificate.properties) batch.changed.push_back(&certificate);
  }
  return batch;
}

// The file just renamed into place, as this process wrote it; the exclusive lock is still held.
void KeepRewrittenFile(const std::string& path, std::shared_ptr<const StoreContents> contents,
                       StoreHeader header) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;
  ParsedStoreFile parsed = Described(status, true, header);
  parsed.records = contents->certificates.size();
  parsed.contents = std::move(contents);
  ParsedStoreFiles::OfProcess().Keep(path, std::move(parsed));
}

bool DueForRewrite(const ParsedStoreFile& parsed) {
  return RewritePays(parsed.records, parsed.contents->certificates.size());
}

}  // namespace

// The folder is made where a read finds no file, and by a change: an open of a store that is
// there checks its folders once, on the way to the file.
StoreFile::StoreFile(std::u16string_view name) : folder_(PlatformSubfolderText(kStoresFolder)) {
  const std::string file_name = EncodeFileName(name);
  path_ = folder_ + '/' + file_name + ".store";
  lock_path_ = folder_ + '/' + file_name + ".lock";
  index_path_ = folder_ + '/' + file_name + ".index";
}

void StoreFile::MakeFolder() const {
  static_cast<void>(PlatformSubfolder(kStoresFolder));
}

void StoreFile::RemoveAbandonedTemporaries() const {
  const std::string prefix = AtomicFile::TemporaryPrefix(path_);
  cryptoapi::RemoveAbandonedTemporaries(
      folder_, [&](const std::string& name) { return name.starts_with(prefix); });
}

std::shared_ptr<const StoreContents> StoreFile::Read() const {
  if (auto kept = KeptIfUnchanged(path_)) return kept;
  const std::optional<OpenedStoreFile> opened = OpenStoreFile(path_, O_RDONLY);
  if (!opened) {
    static_cast<void>(PlatformSubfolder(kStoresFolder));
    return std::make_shared<const StoreContents>();
  }
  return Parse(path_, *opened, lock_path_).contents;
}

std::shared_ptr<const StoreContents> StoreFile::Update(
    const std::function<void(StoreContents&)>& change) const {
  MakeFolder();
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  RemoveAbandonedTemporaries();
  const std::optional<OpenedStoreFile> opened = OpenStoreFile(path_, O_RDWR);
  std::optional<ParsedStoreFile> parsed;
  if (opened) parsed = Parse(path_, *opened, std::string());
  auto contents = parsed ? std::make_shared<StoreContents>(*parsed->contents)
                         : std::make_shared<StoreContents>();
  change(*contents);

  std::optional<StoreBatch> batch;
  if (parsed && parsed->current_version && !DueForRewrite(*parsed)) {
    batch = AppendedBatch(*parsed->contents, *contents);
  }
  if (!batch) {
    const std::uint64_t generation = parsed ? parsed->header.generation + 1 : 1;
    AtomicFile replacement(path_);
    const std::vector<BYTE> bytes = EncodeStoreFile(*contents, generation);
    replacement.Write(bytes);
    replacement.Commit();
    KeepRewrittenFile(path_, contents, StoreHeader{generation, StoreFileId(bytes), bytes.size()});
    return contents;
  }
  if (batch->added.empty() && batch->changed.empty()) return parsed->contents;
  const StoreHeader header = AppendBatch(*opened, parsed->header, EncodeStoreBatch(*batch));
  ParsedStoreFile appended = Described(StatusOf(opened->file), true, header);
  appended.records = parsed->records + batch->added.size() + batch->changed.size();
  appended.contents = contents;
  ParsedStoreFiles::OfProcess().Keep(path_, std::move(appended));
  return contents;
}

}  // namespace cryptoapi
