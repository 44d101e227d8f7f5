#include "files/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "files/folder_check_record.h"
#include "files/platform_folder.h"

namespace cryptoapi {

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

// The status of the open `descriptor`. Throws CRYPT_E_FILE_ERROR.
struct stat StatusOf(int descriptor) {
  struct stat status {};
  Require(::fstat(descriptor, &status) == 0, CRYPT_E_FILE_ERROR);
  return status;
}

bool IsOwnStatus(const struct stat& status, FileReaders readers, uid_t user) noexcept {
  const mode_t refused = readers == FileReaders::kOwnerOnly ? kWritableByOthers | kReadableByOthers
                                                            : kWritableByOthers;
  return status.st_uid == user && (status.st_mode & refused) == 0;
}

void RequireOwnStatus(const struct stat& status, FileReaders readers, uid_t user) {
  Require(IsOwnStatus(status, readers, user), ERROR_ACCESS_DENIED);
}

// Checks the folder `folder`; true when it is there, with its `status`. One status call, which
// shows what opening the folder and asking its descriptor would (type, owner, mode) for a third
// of the system calls. The file read is still checked on its own descriptor.
bool RequireOwnFolder(const std::string& folder, bool follow_link, uid_t user,
                      struct stat& status) {
  const int result =
      follow_link ? ::stat(folder.c_str(), &status) : ::lstat(folder.c_str(), &status);
  if (result != 0) {
    if (errno == ENOENT) return false;
    // A file in the place of a folder on the way is not the user's folder.
    Require(errno != ELOOP && errno != ENOTDIR, ERROR_ACCESS_DENIED);
    throw PlatformError(CRYPT_E_FILE_ERROR);
  }
  // A link or a file in a folder's place is not the user's folder either; the platform folder,
  // reached through links, is one the user named, and a file there cannot be opened as one.
  Require(S_ISDIR(status.st_mode), follow_link ? CRYPT_E_FILE_ERROR : ERROR_ACCESS_DENIED);
  RequireOwnStatus(status, FileReaders::kAnyone, user);
  return true;
}

bool InPlatformFolder(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// RequireOwnFolders, in `record` begun here when the path is in the platform folder, so that the
// caller may keep the file it opens there.
bool RequireOwnFoldersRecorded(const std::string& path, uid_t user,
                               std::optional<FolderCheckRecord::Session>& record) {
  const std::string root = PlatformFolderText();
  // The platform folder may be reached through links of the user's choice, which no event
  // covers: it is checked on every open. Nothing below it may be a link.
  struct stat root_status {};
  if (!RequireOwnFolder(root, true, user, root_status)) return false;
  if (!InPlatformFolder(path, root)) return true;
  record.emplace(FolderCheckRecord::OfProcess().Begin(root, root_status));
  for (std::size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (record->Passed(std::string_view(path).substr(0, slash))) continue;
    const std::string folder = path.substr(0, slash);
    // Watched before it is checked, so that a change after the check is reported.
    const int watch = record->Watch(folder);
    struct stat status {};
    if (!RequireOwnFolder(folder, false, user, status)) return false;
    record->Keep(folder, watch, status);
  }
  return true;
}

}  // namespace

struct stat RequireOwnFile(int descriptor, FileReaders readers) {
  return RequireOwnFile(descriptor, readers, ::geteuid());
}

struct stat RequireOwnFile(int descriptor, FileReaders readers, uid_t user) {
  const struct stat status = StatusOf(descriptor);
  // A FIFO, socket or device in a file's place would block its reader or feed it without end.
  Require(S_ISREG(status.st_mode), ERROR_ACCESS_DENIED);
  RequireOwnStatus(status, readers, user);
  return status;
}

bool RequireOwnFolders(const std::string& path) {
  return RequireOwnFolders(path, ::geteuid());
}

bool RequireOwnFolders(const std::string& path, uid_t user) {
  std::optional<FolderCheckRecord::Session> record;
  return RequireOwnFoldersRecorded(path, user, record);
}

int OpenOwnFile(const std::string& path, int flags, FileReaders readers, unsigned create_mode) {
  struct stat status {};
  return OpenOwnFile(path, flags, readers, create_mode, status);
}

int OpenOwnFile(const std::string& path, int flags, FileReaders readers, unsigned create_mode,
                struct stat& out_status) {
  // Asked once for the whole open: the folders and the file are checked against one user.
  const uid_t user = ::geteuid();
  // Held until the file is checked, so that no event that could touch it is read in between.
  std::optional<FolderCheckRecord::Session> record;
  RequireOwnFoldersRecorded(path, user, record);
  // Non-blocking, so that a FIFO in the file's place opens at once and is refused below; for a
  // regular file the flag changes nothing.
  FileDescriptor opened(
      ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, create_mode));
  if (opened.get() < 0) {
    // ELOOP: a link; ENXIO: a socket, or a FIFO opened for writing that no one reads.
    Require(errno != ELOOP && errno != ENXIO, ERROR_ACCESS_DENIED);
    return -1;
  }
  out_status = RequireOwnFile(opened.get(), readers, user);
  if (record) record->KeepFile(path, out_status);
  return opened.release();  // the caller's from here
}

std::optional<struct stat> StatusOfOwnFile(const std::string& path, FileReaders readers) {
  const uid_t user = ::geteuid();
  if (!RequireOwnFolders(path, user)) return std::nullopt;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode) || !IsOwnStatus(status, readers, user)) return std::nullopt;
  return status;
}

bool IsOwnFileUnchanged(const std::string& path, const FileIdentity& identity) {
  // The record saw the file checked and has heard of no change to it or its folders since.
  if (FolderCheckRecord::OfProcess().Resume().FileUnchanged(path, identity)) return true;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !SameFile(IdentityOf(status), identity)) {
    return false;
  }
  // The folders are checked as an open of the file would check them.
  RequireOwnFolders(path);
  return true;
}

std::optional<FileDescriptor> OpenOwnFileIfThere(const std::string& path, FileReaders readers) {
  FileDescriptor opened(OpenOwnFile(path, O_RDONLY, readers));
  if (opened.get() < 0) {
    Require(errno == ENOENT, CRYPT_E_FILE_ERROR);
    return std::nullopt;
  }
  return opened;
}

}  // namespace cryptoapi
