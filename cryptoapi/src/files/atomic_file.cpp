#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "cryptoapi/error_codes.h"
#include "files/file_descriptor.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// A write that found no room (the disk, the user's quota, or the process's file size limit) fails
// as the platform's writes do on a full disk; every other failure is a file error.
DWORD WriteErrorOf(int error) noexcept {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? ERROR_DISK_FULL
                                                              : CRYPT_E_FILE_ERROR;
}

// Fails the call with the code of `errno` unless `succeeded`.
void RequireWritten(bool succeeded) {
  if (!succeeded) throw PlatformError(WriteErrorOf(errno));
}

}  // namespace

void RemoveAbandonedTemporaries(const std::filesystem::path& folder,
                                const std::function<bool(const std::string&)>& abandoned) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (abandoned(entry.path().filename().string())) std::filesystem::remove(entry.path(), error);
  }
}

void FlushFolder(const std::filesystem::path& folder) {
  const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Require(opened.get() >= 0 && ::fsync(opened.get()) == 0, CRYPT_E_FILE_ERROR);
}

std::string AtomicFile::TemporaryPrefix(const std::filesystem::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += '.';
  return prefix;
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  std::string pattern = target_.parent_path() / (TemporaryPrefix(target_) + "XXXXXX");
  // mkstemp makes the file 0600 whatever the umask.
  descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  RequireWritten(descriptor_ >= 0);
  temporary_ = pattern;
}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(std::span<const BYTE> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    // A short write that stops at a limit is followed by one that fails with the reason.
    RequireWritten(written > 0);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

void AtomicFile::Commit(Durability durability) {
  RequireWritten(durability == Durability::kUnflushed || ::fsync(descriptor_) == 0);
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  RequireWritten(closed == 0);
  Require(::rename(temporary_.c_str(), target_.c_str()) == 0, CRYPT_E_FILE_ERROR);
  temporary_.clear();
  if (durability == Durability::kFileAndFolder) FlushFolder(target_.parent_path());
}

}  // namespace cryptoapi
