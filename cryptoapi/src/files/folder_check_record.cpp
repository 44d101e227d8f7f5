#include "files/folder_check_record.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cryptoapi {

namespace {

// A folder's mode or owner changed, it moved or went; an entry came, went, was renamed, changed
// its mode or owner, or was written.
constexpr std::uint32_t kFolderEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY;

// File systems whose changes may be made where no event is raised for this host: on another
// client, on the server, or by a FUSE file system's own process.
bool RemoteFileSystem(decltype(statfs::f_type) type) noexcept {
  switch (static_cast<unsigned long>(type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

FolderCheckRecord& FolderCheckRecord::OfProcess() {
  FolderCheckRecord& record = Made();
  // Told of a fork in the child itself, so that no open asks the process's id. Registered once
  // the record is made, so that the handler never waits for its making in a child, where the
  // thread making it is gone. Without the handler every open starts over, as after a fork.
  static const bool told_of_forks = [&record] {
    if (::pthread_atfork(nullptr, nullptr, &MarkForked) == 0) return true;
    record.forked_.store(kAlwaysForked, std::memory_order_relaxed);
    return false;
  }();
  static_cast<void>(told_of_forks);
  return record;
}

FolderCheckRecord& FolderCheckRecord::Made() {
  static FolderCheckRecord record;
  return record;
}

void FolderCheckRecord::MarkForked() noexcept {
  // Only an atomic change here: the child of a threaded process may run little else safely.
  FolderCheckRecord& record = Made();
  Forked expected = kNotForked;
  record.forked_.compare_exchange_strong(expected, kForked, std::memory_order_relaxed);
}

FolderCheckRecord::Session FolderCheckRecord::Begin(const std::string& root,
                                                    const struct stat& root_status) {
  std::unique_lock lock(mutex_);
  // A forked child shares the parent's inotify instance: events read by one are lost to the other.
  // Only a fork's handler, in the child, changes it besides this.
  if (const Forked forked = forked_.load(std::memory_order_relaxed); forked != kNotForked) {
    StartOver();
    if (forked == kForked) forked_.store(kNotForked, std::memory_order_relaxed);
  }
  if (events_ && ChangesReported()) Forget();
  if (!SameRoot(root, root_status)) {
    Forget();
    root_ = root;
    root_device_ = root_status.st_dev;
    root_inode_ = root_status.st_ino;
    root_recordable_ = true;
  }
  if (opens_ < kOpensBeforeRecording) ++opens_;
  const bool usable =
      !unavailable_ && root_recordable_ && opens_ == kOpensBeforeRecording && (events_ || Start());
  return Session(std::move(lock), usable ? this : nullptr);
}

FolderCheckRecord::Session FolderCheckRecord::Resume() {
  std::unique_lock lock(mutex_);
  // After a fork the instance is the parent's until the child's next open starts over.
  if (forked_.load(std::memory_order_relaxed) != kNotForked || !events_) {
    return Session(std::move(lock), nullptr);
  }
  if (ChangesReported()) Forget();
  return Session(std::move(lock), events_ ? this : nullptr);
}

void FolderCheckRecord::StartOver() {
  Forget();
  unavailable_ = false;
  opens_ = 0;  // a child is a process of its own, short-lived or not
  root_.clear();
  root_recordable_ = false;
}

void FolderCheckRecord::Forget() {
  // Closing the instance drops its watches and any event not read yet.
  events_.reset();
  watched_.clear();
  passed_.clear();
  files_.clear();
}

bool FolderCheckRecord::SameRoot(const std::string& root, const struct stat& status) const {
  return root == root_ && status.st_dev == root_device_ && status.st_ino == root_inode_;
}

// Makes the inotify instance and watches the platform folder's entries; false when nothing can
// be recorded under it.
bool FolderCheckRecord::Start() {
  // Opened, so that the watch is on the very folder whose status passed, whatever the links on
  // its way point to by now.
  const FileDescriptor folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  struct statfs system {};
  if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0 || status.st_dev != root_device_ ||
      status.st_ino != root_inode_ || ::fstatfs(folder.get(), &system) != 0 ||
      RemoteFileSystem(system.f_type)) {
    root_recordable_ = false;
    return false;
  }
  const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0) {
    // EMFILE at the user's instance limit, ENOSYS without inotify: every open checks all.
    unavailable_ = true;
    return false;
  }
  events_.emplace(events);
  const std::string opened = "/proc/self/fd/" + std::to_string(folder.get());
  const int watch = ::inotify_add_watch(events, opened.c_str(), kFolderEvents | IN_ONLYDIR);
  if (watch < 0) {
    events_.reset();
    root_recordable_ = false;
    return false;
  }
  watched_.emplace(watch, root_);
  return true;
}

// Reads every event queued, forgetting each file kept that one names; true when one of them may
// touch a folder kept, or when the events cannot be read.
bool FolderCheckRecord::ChangesReported() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(events_->get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno != EAGAIN;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      if (Matters(event.wd, event.mask, std::string_view(name, ::strnlen(name, event.len)))) {
        return true;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

// An event on a watched folder itself (its mode, its moving or going, its watch removed), or on
// an entry that is a folder kept. An entry that is a file is checked on its descriptor when it is
// opened next; a file kept that the event names is forgotten.
bool FolderCheckRecord::Matters(int watch, std::uint32_t mask, std::string_view name) {
  if ((mask & IN_Q_OVERFLOW) != 0) return true;
  const auto folder = watched_.find(watch);
  if (folder == watched_.end() || name.empty()) return true;
  std::string entry = folder->second;
  entry += '/';
  entry += name;
  if (passed_.contains(entry)) return true;
  files_.erase(entry);
  return false;
}

bool FolderCheckRecord::Recordable(const std::string& folder, const struct stat& status) const {
  if (status.st_dev == root_device_) return true;
  // A mount below the platform folder.
  struct statfs system {};
  return ::statfs(folder.c_str(), &system) == 0 && !RemoteFileSystem(system.f_type);
}

bool FolderCheckRecord::Session::Passed(std::string_view folder) const {
  return record_ != nullptr && record_->passed_.contains(folder);
}

int FolderCheckRecord::Session::Watch(const std::string& folder) {
  if (record_ == nullptr) return -1;
  const int watch = ::inotify_add_watch(record_->events_->get(), folder.c_str(),
                                        kFolderEvents | IN_DONT_FOLLOW | IN_ONLYDIR);
  if (watch < 0) return -1;  // ENOSPC at the user's watch limit, or the folder is not there
  const auto [known, added] = record_->watched_.try_emplace(watch, folder);
  // One folder under two names (a bind mount): its events name only one of them.
  if (!added && known->second != folder) return -1;
  return watch;
}

void FolderCheckRecord::Session::Keep(const std::string& folder, int watch,
                                      const struct stat& status) {
  if (record_ == nullptr || watch < 0) return;
  const std::string_view parent = std::string_view(folder).substr(0, folder.rfind('/'));
  if (parent != record_->root_ && !record_->passed_.contains(parent)) return;
  if (!record_->Recordable(folder, status)) return;
  record_->passed_.insert(folder);
}

void FolderCheckRecord::Session::KeepFile(const std::string& path, const struct stat& status) {
  if (record_ == nullptr) return;
  const std::string_view folder = std::string_view(path).substr(0, path.rfind('/'));
  // Only a watched folder reports what happens to its files.
  if (folder != record_->root_ && !record_->passed_.contains(folder)) return;
  const FileIdentity identity = IdentityOf(status);
  KeptFile& kept = record_->files_[path];
  // The same version of the file keeps what was checked of its contents.
  if (!SameFile(kept.identity, identity)) kept = KeptFile{identity, false};
}

bool FolderCheckRecord::Session::FileUnchanged(std::string_view path,
                                               const FileIdentity& identity) const {
  if (record_ == nullptr) return false;
  const auto kept = record_->files_.find(path);
  return kept != record_->files_.end() && SameFile(kept->second.identity, identity);
}

void FolderCheckRecord::Session::KeepContentsChecked(std::string_view path,
                                                     const FileIdentity& identity) {
  if (record_ == nullptr) return;
  const auto kept = record_->files_.find(path);
  if (kept != record_->files_.end() && SameFile(kept->second.identity, identity)) {
    kept->second.contents_checked = true;
  }
}

bool FolderCheckRecord::Session::ContentsChecked(std::string_view path,
                                                 const FileIdentity& identity) const {
  if (record_ == nullptr) return false;
  const auto kept = record_->files_.find(path);
  return kept != record_->files_.end() && kept->second.contents_checked &&
         SameFile(kept->second.identity, identity);
}

}  // namespace cryptoapi
