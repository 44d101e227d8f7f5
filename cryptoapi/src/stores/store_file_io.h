// The reads and writes of an open store file that its readers and its two kinds of addition share:
// ranges read with pread, writes that report a full disk as the platform does, and the append of
// one batch with the move of the committed end (store_file_format.h).
#ifndef CRYPTOAPI_SRC_STORE_FILE_IO_H
#define CRYPTOAPI_SRC_STORE_FILE_IO_H

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "files/file_descriptor.h"
#include "stores/store_file_format.h"

namespace cryptoapi {

// A file of the stores folder open for one read or change, and its status as the open's check
// saw it.
struct OpenedStoreFile {
  FileDescriptor file;
  struct stat status;
};

// The file at `path` opened with `flags` (and made with mode 0600 when `flags` say O_CREAT) after
// the platform folder's checks, or nothing when there is none. Throws CRYPT_E_FILE_ERROR when the
// open fails otherwise, and as the checks do.
[[nodiscard]] std::optional<OpenedStoreFile> OpenStoreFile(const std::string& path, int flags);

// The file's status now. Throws CRYPT_E_FILE_ERROR.
[[nodiscard]] struct stat StatusOf(const FileDescriptor& file);

// `size` bytes of the file from `offset`; fewer when the file ends before.
[[nodiscard]] std::shared_ptr<std::vector<BYTE>> ReadRange(const FileDescriptor& file,
                                                           std::uint64_t offset, std::size_t size);

// Writes all of `bytes` at `offset`; a write that found no room fails with ERROR_DISK_FULL, any
// other with CRYPT_E_FILE_ERROR.
void WriteAt(const FileDescriptor& file, std::span<const BYTE> bytes, std::uint64_t offset);
// Cuts the file to `size` bytes. Throws CRYPT_E_FILE_ERROR.
void CutTo(const FileDescriptor& file, std::uint64_t size);
// fdatasync, failing as WriteAt does.
void Flush(const FileDescriptor& file);

// Appends `batch` (an encoded StoreBatch) to the store file `opened`, whose header is `header`,
// under the store's exclusive lock: cuts off what an unfinished addition left past the committed
// end, writes and flushes the batch, then moves the committed end over it and flushes again. The
// header written, after which the addition counts. Nothing of the batch stays when it fails.
StoreHeader AppendBatch(const OpenedStoreFile& opened, const StoreHeader& header,
                        std::span<const BYTE> batch);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_STORE_FILE_IO_H
