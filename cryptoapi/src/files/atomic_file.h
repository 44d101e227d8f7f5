// A file replaced whole: the new bytes go to a temporary file (0600) in the target's folder, are
// flushed, and the temporary is renamed over the target, then the folder is flushed. Without
// Commit() the destructor removes the temporary and the target stays as it was.
#ifndef CRYPTOAPI_SRC_ATOMIC_FILE_H
#define CRYPTOAPI_SRC_ATOMIC_FILE_H

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

class AtomicFile {
 public:
  // Throws PlatformError(CRYPT_E_FILE_ERROR) on every failure, here and below, but
  // ERROR_DISK_FULL when the file finds no room; the target then stays as it was.
  explicit AtomicFile(std::filesystem::path target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  void Write(std::span<const BYTE> bytes);
  // The folder is flushed too unless `kFileOnly` is asked; then a crash of the whole machine
  // before the folder reaches the disk leaves the target as it was before (or absent), whole.
  // `kUnflushed` waits for neither: for a file that holds nothing a crash could lose.
  enum class Durability { kFileAndFolder, kFileOnly, kUnflushed };
  void Commit(Durability durability = Durability::kFileAndFolder);

  // How the names of `target`'s temporaries begin (they are hidden files beside it).
  [[nodiscard]] static std::string TemporaryPrefix(const std::filesystem::path& target);

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
};

// Removes the files of `folder` whose names `abandoned` picks: temporaries that writers left when
// they died before renaming. The caller holds the lock that every writer of them holds, so none
// is at work.
void RemoveAbandonedTemporaries(const std::filesystem::path& folder,
                                const std::function<bool(const std::string&)>& abandoned);

// Makes a rename or an unlink in `folder` durable. Throws CRYPT_E_FILE_ERROR.
void FlushFolder(const std::filesystem::path& folder);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ATOMIC_FILE_H
