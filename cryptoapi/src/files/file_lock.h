// An advisory lock (flock) on a lock file beside the data it guards, held for the owner's scope.
// The lock file is made 0600 when missing and never removed, so every process locks the same
// file.
#ifndef CRYPTOAPI_SRC_FILE_LOCK_H
#define CRYPTOAPI_SRC_FILE_LOCK_H

#include <filesystem>

namespace cryptoapi {

class FileLock {
 public:
  enum class Mode { kShared, kExclusive };

  // Waits for the lock. Throws PlatformError(CRYPT_E_FILE_ERROR) when it cannot be had, and
  // ERROR_ACCESS_DENIED when the lock file or its folders are not the user's own.
  FileLock(const std::filesystem::path& lock_file, Mode mode);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int descriptor_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_LOCK_H
