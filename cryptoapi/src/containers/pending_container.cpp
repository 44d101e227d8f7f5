#include "containers/pending_container.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cryptoapi/error_codes.h"
#include "files/file_access.h"
#include "files/platform_folder.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

int LockWaiting(int descriptor, int operation) {
  int result = 0;
  do {
    result = ::flock(descriptor, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

PendingContainer::PendingContainer(std::string marker_path)
    : marker_path_(std::move(marker_path)),
      descriptor_(
          OpenOwnFile(marker_path_, O_RDWR | O_CREAT, FileReaders::kAnyone, kPrivateFileMode)) {
  Require(descriptor_ >= 0, CRYPT_E_FILE_ERROR);
  // Blocking: a reader holds an old marker's lock only for a look at it.
  if (LockWaiting(descriptor_, LOCK_EX) != 0) {
    Settle();
    throw PlatformError(CRYPT_E_FILE_ERROR);
  }
}

PendingContainer::~PendingContainer() {
  Settle();
}

void PendingContainer::Settle() noexcept {
  const std::lock_guard lock(mutex_);
  if (descriptor_ < 0) return;
  // Unlinked before the lock goes, so that a reader that gets the lock finds the name gone.
  ::unlink(marker_path_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
}

bool IsAbandonedMarker(const std::string& marker_path) {
  // Markers are rare: a look at the name spares the common case the folder checks of an open.
  struct stat seen {};
  if (::lstat(marker_path.c_str(), &seen) != 0) {
    Require(errno == ENOENT || errno == ENOTDIR, CRYPT_E_FILE_ERROR);
    return false;
  }
  const int descriptor = OpenOwnFile(marker_path, O_RDONLY, FileReaders::kAnyone);
  if (descriptor < 0) {
    Require(errno == ENOENT, CRYPT_E_FILE_ERROR);
    return false;
  }
  bool abandoned = false;
  if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    // A maker that settled unlinked the marker before it let go: only a marker still in its place
    // was left by a maker that died.
    struct stat held {};
    struct stat named {};
    abandoned = ::fstat(descriptor, &held) == 0 && ::lstat(marker_path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }
  ::close(descriptor);
  return abandoned;
}

}  // namespace cryptoapi
