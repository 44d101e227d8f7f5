#include "stores/store_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cryptoapi/error_codes.h"
#include "files/file_access.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr unsigned kStoreFileMode = 0600;

// A write that found no room fails as the platform's writes do on a full disk.
[[noreturn]] void ThrowWriteError(int error) {
  throw PlatformError(error == ENOSPC || error == EDQUOT || error == EFBIG ? ERROR_DISK_FULL
                                                                           : CRYPT_E_FILE_ERROR);
}

}  // namespace

std::optional<OpenedStoreFile> OpenStoreFile(const std::string& path, int flags) {
  struct stat status {};
  FileDescriptor file(OpenOwnFile(path, flags, FileReaders::kAnyone,
                                  (flags & O_CREAT) != 0 ? kStoreFileMode : 0, status));
  if (file.get() >= 0) return OpenedStoreFile{std::move(file), status};
  Require(errno == ENOENT, CRYPT_E_FILE_ERROR);
  return std::nullopt;
}

struct stat StatusOf(const FileDescriptor& file) {
  struct stat status {};
  Require(::fstat(file.get(), &status) == 0, CRYPT_E_FILE_ERROR);
  return status;
}

std::shared_ptr<std::vector<BYTE>> ReadRange(const FileDescriptor& file, std::uint64_t offset,
                                             std::size_t size) {
  auto bytes = std::make_shared<std::vector<BYTE>>(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::pread(file.get(), bytes->data() + filled, size - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    Require(got >= 0, CRYPT_E_FILE_ERROR);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes->resize(filled);
  return bytes;
}

void WriteAt(const FileDescriptor& file, std::span<const BYTE> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    // A short write that stops at a limit is followed by one that fails with the reason.
    if (written <= 0) ThrowWriteError(errno);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
}

void CutTo(const FileDescriptor& file, std::uint64_t size) {
  Require(::ftruncate(file.get(), static_cast<off_t>(size)) == 0, CRYPT_E_FILE_ERROR);
}

void Flush(const FileDescriptor& file) {
  if (::fdatasync(file.get()) != 0) ThrowWriteError(errno);
}

StoreHeader AppendBatch(const OpenedStoreFile& opened, const StoreHeader& header,
                        std::span<const BYTE> batch) {
  const FileDescriptor& file = opened.file;
  const std::uint64_t end = header.committed_end;
  // Bytes past the committed end are an addition whose writer died before it finished.
  if (static_cast<std::uint64_t>(opened.status.st_size) > end) CutTo(file, end);
  try {
    WriteAt(file, batch, end);
    Flush(file);
  } catch (const PlatformError&) {
    // What did not fit is not left for the next writer to cut off.
    // Should the cut fail too, the bytes lie past the committed end, where the next writer cuts.
    const bool cut = ::ftruncate(file.get(), static_cast<off_t>(end)) == 0;
    static_cast<void>(cut);
    throw;
  }
  // The change counts from here: the committed end moves over the flushed batch.
  const StoreHeader moved{header.generation + 1, header.file_id, end + batch.size()};
  WriteAt(file, EncodeStoreHeader(moved), 0);
  Flush(file);
  return moved;
}

}  // namespace cryptoapi
