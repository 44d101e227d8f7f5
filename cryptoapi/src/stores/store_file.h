// A store's file in the platform folder, and the only way to it. Writers take the exclusive lock
// on the store's lock file and read what is there now; an addition then appends its batch and
// moves the file's committed end (store_file_format.h), a removal writes a temporary file beside
// the store file, flushes it and renames it into place. Readers take no lock: they read up to the
// committed end, which moves only after what it covers is written. So no process sees half a
// change, and no change of another process is lost. A damaged file is reported and left as it is.
// A file of the format before is read as it is and written anew in the current one by its next
// change.
#ifndef CRYPTOAPI_SRC_STORE_FILE_H
#define CRYPTOAPI_SRC_STORE_FILE_H

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "stores/store_contents.h"

namespace cryptoapi {

class StoreFile {
 public:
  // The file of the store named `name` (any text; it is encoded) in the platform folder's
  // "stores" folder, which the first read or change makes when it is missing.
  explicit StoreFile(std::u16string_view name);

  // The contents as they are now; a missing file is an empty store. Throws PlatformError:
  // ERROR_INVALID_DATA for a damaged file, CRYPT_E_FILE_ERROR when it cannot be read.
  [[nodiscard]] std::shared_ptr<const StoreContents> Read() const;

  // Applies `change` to the current contents and writes the result; returns what was written.
  // When `change` throws, nothing is written.
  std::shared_ptr<const StoreContents> Update(
      const std::function<void(StoreContents&)>& change) const;

  // Makes the "stores" folder when it is missing, after checking the folders above it.
  void MakeFolder() const;
  // Removes what writers that died left of a rewrite; under the exclusive lock, when no writer of
  // this store is at work.
  void RemoveAbandonedTemporaries() const;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The lock file that writers hold exclusively, readers shared (store_file.h above).
  [[nodiscard]] const std::string& lock_path() const noexcept { return lock_path_; }
  // The store's thumbprint index (store_index.h), which additions keep.
  [[nodiscard]] const std::string& index_path() const noexcept { return index_path_; }

 private:
  // As text: a store is opened on most calls, where building path objects shows.
  std::string folder_;
  std::string path_;
  std::string lock_path_;
  std::string index_path_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_H
