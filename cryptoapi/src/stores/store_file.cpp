#include "stores/store_file.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "files/atomic_file.h"
#include "files/file_access.h"
#include "files/file_lock.h"
#include "files/platform_folder.h"
#include "files/whole_file_reader.h"
#include "stores/store_file_format.h"

namespace cryptoapi {

namespace {

constexpr char kStoresFolder[] = "stores";

StoreContents ReadContents(const std::filesystem::path& path) {
  const std::optional<FileDescriptor> file = OpenOwnFileIfThere(path, FileReaders::kAnyone);
  if (!file) return StoreContents{};
  return DecodeStoreFile(std::make_shared<const std::vector<BYTE>>(ReadWholeFile(file->get())));
}

}  // namespace

StoreFile::StoreFile(std::u16string_view name) : folder_(PlatformSubfolder(kStoresFolder)) {
  const std::string file_name = EncodeFileName(name);
  path_ = folder_ / (file_name + ".store");
  lock_path_ = folder_ / (file_name + ".lock");
}

StoreContents StoreFile::Read() const {
  // No lock: a change replaces the file by a rename, so a reader finds the old contents or the
  // new ones, never a mixture.
  return ReadContents(path_);
}

StoreContents StoreFile::Update(const std::function<void(StoreContents&)>& change) const {
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  // With the exclusive lock held, no writer of this store is at work.
  const std::string prefix = AtomicFile::TemporaryPrefix(path_);
  RemoveAbandonedTemporaries(folder_,
                             [&](const std::string& name) { return name.starts_with(prefix); });
  StoreContents contents = ReadContents(path_);
  change(contents);
  AtomicFile file(path_);
  file.Write(EncodeStoreFile(contents));
  file.Commit();
  return contents;
}

}  // namespace cryptoapi
