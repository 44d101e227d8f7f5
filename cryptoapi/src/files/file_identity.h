// Which version of a file a check saw: a writer's rename gives the name another file, a write in
// place another size or change time. The owner and mode are part of it, so that a file made open
// to others since is checked anew.
#ifndef CRYPTOAPI_SRC_FILE_IDENTITY_H
#define CRYPTOAPI_SRC_FILE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

namespace cryptoapi {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  uid_t owner = 0;
  mode_t mode = 0;
};

[[nodiscard]] inline FileIdentity IdentityOf(const struct stat& status) noexcept {
  return FileIdentity{status.st_dev,  status.st_ino, status.st_size,
                      status.st_mtim, status.st_uid, status.st_mode};
}

[[nodiscard]] inline bool SameFile(const FileIdentity& a, const FileIdentity& b) noexcept {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.owner == b.owner && a.mode == b.mode;
}

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_IDENTITY_H
