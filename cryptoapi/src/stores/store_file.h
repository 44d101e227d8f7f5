// A store's file in the platform folder, and the only way to it: readers take a shared lock on
// the store's lock file and read the whole file once; writers take the exclusive lock, read the
// current contents, change them, write a temporary file beside the store file, flush it and
// rename it into place. So no process sees half a store, and no change of another process is
// lost. A damaged file is reported and left as it is.
#ifndef CRYPTOAPI_SRC_STORE_FILE_H
#define CRYPTOAPI_SRC_STORE_FILE_H

#include <filesystem>
#include <functional>
#include <string>

#include "stores/store_contents.h"

namespace cryptoapi {

class StoreFile {
 public:
  // The file of the store named `name` (any text; it is encoded) in the platform folder's
  // "stores" folder, which is made when missing.
  explicit StoreFile(std::u16string_view name);

  // The contents as they are now; a missing file is an empty store. Throws PlatformError:
  // ERROR_INVALID_DATA for a damaged file, CRYPT_E_FILE_ERROR when it cannot be read.
  [[nodiscard]] StoreContents Read() const;

  // Applies `change` to the current contents and writes the result; returns what was written.
  // When `change` throws, nothing is written.
  StoreContents Update(const std::function<void(StoreContents&)>& change) const;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::filesystem::path lock_path_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_H
