// The platform folder's files and folders are the user's alone, as ssh insists for its key files:
// one that another user owns, or that group or others may write, is refused, and so is a file of
// keys (a container, a token's record) that group or others may read. The checks look at the
// opened descriptor (fstat), so what is checked is what is read. Refusals fail with
// ERROR_ACCESS_DENIED, as the platform reports a key file it may not use.
#ifndef CRYPTOAPI_SRC_FILE_ACCESS_H
#define CRYPTOAPI_SRC_FILE_ACCESS_H

#include <sys/stat.h>

#include <optional>
#include <string>

#include "files/file_descriptor.h"
#include "files/file_identity.h"

namespace cryptoapi {

enum class FileReaders {
  kAnyone,     // certificates and lock files: others may read, not write
  kOwnerOnly,  // keys, sealed or not
};

// Throws PlatformError(ERROR_ACCESS_DENIED) unless the open `descriptor` is a regular file (no
// FIFO, socket or device), the effective user's and as closed to others as `readers` says; its
// status when it is.
struct stat RequireOwnFile(int descriptor, FileReaders readers);
// The same against the effective user `user`, asked by the caller.
struct stat RequireOwnFile(int descriptor, FileReaders readers, uid_t user);

// Checks every folder from the platform folder down to the one that holds `path` (a path in the
// platform folder); a folder that does not exist yet passes. Folders that passed before in this
// process are not checked again while nothing changed on them (folder_check_record.h); the
// platform folder is checked every time. True when every folder is there. Throws
// ERROR_ACCESS_DENIED, or CRYPT_E_FILE_ERROR when a folder cannot be looked at or the platform
// folder is not one.
bool RequireOwnFolders(const std::string& path);
// The same against the effective user `user`, asked by the caller.
bool RequireOwnFolders(const std::string& path, uid_t user);

// The status of the file `path` of the platform folder (not following a link), after its folders
// are checked as OpenOwnFile checks them, when it is there and passes what OpenOwnFile asks of a
// file: regular, the effective user's and as closed to others as `readers` says. Nothing when it
// is not there or does not pass, which an open then tells apart. For a caller that keeps what it
// read of the file and reads it again only when its status says it changed. Throws as the folders'
// checks do.
[[nodiscard]] std::optional<struct stat> StatusOfOwnFile(const std::string& path,
                                                         FileReaders readers);

// Opens the file `path` of the platform folder with `flags`, non-blocking (a symbolic link is not
// followed), after checking the folders that hold it, and checks the file before anything reads
// it. -1 with errno set when the open
// fails; throws as the checks do.
[[nodiscard]] int OpenOwnFile(const std::string& path, int flags, FileReaders readers,
                              unsigned create_mode = 0);
// As OpenOwnFile, with the status of the file opened, as its check saw it, in `out_status`.
[[nodiscard]] int OpenOwnFile(const std::string& path, int flags, FileReaders readers,
                              unsigned create_mode, struct stat& out_status);

// Whether the file `path`, which OpenOwnFile opened and saw as `identity`, is still that file,
// with its folders as the open's checks found them. A file that the folder record saw checked
// needs no look while no change was reported on it or its folders; else its status is compared
// and its folders are checked again. Throws as RequireOwnFolders does.
[[nodiscard]] bool IsOwnFileUnchanged(const std::string& path, const FileIdentity& identity);

// Opens the file `path` of the platform folder for reading as OpenOwnFile does; nothing when it
// does not exist. Throws CRYPT_E_FILE_ERROR when the open fails otherwise, and as the checks do.
[[nodiscard]] std::optional<FileDescriptor> OpenOwnFileIfThere(const std::string& path,
                                                               FileReaders readers);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_ACCESS_H
