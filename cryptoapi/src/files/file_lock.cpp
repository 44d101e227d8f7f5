/*
 * Takes a flock on a descriptor opened through the ownership checks and holds it until
 * destruction.
 */
#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "cryptoapi/error_codes.h"
#include "files/file_access.h"
#include "handles/platform_error.h"
#include "files/platform_folder.h"

namespace cryptoapi {

FileLock::FileLock(const std::filesystem::path& lock_file, Mode mode)
    : descriptor_(OpenOwnFile(lock_file.string(), O_RDWR | O_CREAT, FileReaders::kAnyone,
                              kPrivateFileMode)) {
  Require(descriptor_ >= 0, CRYPT_E_FILE_ERROR);
  const int operation = mode == Mode::kShared ? LOCK_SH : LOCK_EX;
  int result = 0;
  // O_NONBLOCK on the descriptor does not affect flock, which waits unless given LOCK_NB; a signal
  // interrupting the wait only repeats it.
  do {
    result = ::flock(descriptor_, operation);
  } while (result != 0 && errno == EINTR);
  // A constructor that throws runs no destructor, so the descriptor is closed here.
  if (result != 0) {
    ::close(descriptor_);
    throw PlatformError(CRYPT_E_FILE_ERROR);
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  ::close(descriptor_);
}

}  // namespace cryptoapi
