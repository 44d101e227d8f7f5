#include "store_file.h"

#include <memory>

#include "atomic_file.h"
#include "file_lock.h"
#include "platform_folder.h"
#include "store_file_format.h"

namespace cryptoapi {

namespace {

constexpr char kStoresFolder[] = "stores";

StoreContents ReadContents(const std::filesystem::path& path) {
  bool found = false;
  auto bytes = std::make_shared<const std::vector<BYTE>>(ReadWholeFile(path, found));
  if (!found) return StoreContents{};
  return DecodeStoreFile(std::move(bytes));
}

}  // namespace

StoreFile::StoreFile(std::u16string_view name) : folder_(PlatformSubfolder(kStoresFolder)) {
  const std::string file_name = EncodeFileName(name);
  path_ = folder_ / (file_name + ".store");
  lock_path_ = folder_ / (file_name + ".lock");
}

StoreContents StoreFile::Read() const {
  const FileLock lock(lock_path_, FileLock::Mode::kShared);
  return ReadContents(path_);
}

StoreContents StoreFile::Update(const std::function<void(StoreContents&)>& change) const {
  const FileLock lock(lock_path_, FileLock::Mode::kExclusive);
  StoreContents contents = ReadContents(path_);
  change(contents);
  AtomicFile file(path_);
  file.Write(EncodeStoreFile(contents));
  file.Commit();
  return contents;
}

}  // namespace cryptoapi
