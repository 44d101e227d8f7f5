// The folders of the platform folder that passed their checks in this process, trusted while the
// kernel reports nothing on them, so that opening a file does not walk its folders again. Each
// folder kept is watched (inotify) for a change of its mode or owner, for its moving or going,
// and for a change of its entries, which shows a folder below replaced by a link or another
// folder. The files opened in those folders are kept too, as their checks on the descriptor saw
// them, while no event names them (a change of mode or owner, a write, a rename or removal in
// their place), so that a second look at a file just opened (a key read after its container's
// open) needs no status call. The platform folder itself is stat'ed on every open all the same: it
// may be reached through links of the user's choice, and re-pointing one of them changes no folder
// that a watch could see. Its device and inode then tell whether it is still the folder whose
// entries are watched.
//
// Nothing is kept where no event would come: when inotify cannot be had (the user's instances or
// watches are used up, a kernel without it), and on network and FUSE file systems, whose changes
// made on another host or by the file system's server raise no event here. Those folders are
// checked on every open, as if there were no record. A process that forks starts over in the
// child: the inherited inotify instance is the parent's, whose events it must not take. The
// child learns of the fork from a handler that the fork runs in it (pthread_atfork).
#ifndef CRYPTOAPI_SRC_FOLDER_CHECK_RECORD_H
#define CRYPTOAPI_SRC_FOLDER_CHECK_RECORD_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "files/file_descriptor.h"
#include "files/file_identity.h"

namespace cryptoapi {

class FolderCheckRecord {
 public:
  // Opens of the platform's files before a process starts its record. An inotify instance that
  // holds watches makes the process's end (or the instance's close) wait for the kernel's
  // release of the watches, some milliseconds: a short-lived process (one command, one call)
  // checks its few folders itself rather than pay that, and only a process that opens files
  // often keeps a record.
  static constexpr unsigned kOpensBeforeRecording = 64;

  // The process's one record, shared by the modules that link this library.
  static FolderCheckRecord& OfProcess();

  // The record for the checks of one open, which hold the record's lock while they run.
  class Session {
   public:
    // `folder` passed its check, and nothing changed on it or on the way to it since.
    [[nodiscard]] bool Passed(std::string_view folder) const;
    // Watches `folder` before it is checked, so that a change after the check is reported; -1
    // when it cannot be watched.
    [[nodiscard]] int Watch(const std::string& folder);
    // Records that `folder`, watched as `watch`, passed its check with `status`. Kept only when
    // its parent folder is watched too, which reports the folder being replaced.
    void Keep(const std::string& folder, int watch, const struct stat& status);
    // Records that the file `path`, in a folder that passed in this session, passed its check on
    // its descriptor with `status`.
    void KeepFile(const std::string& path, const struct stat& status);
    // Whether the file `path` was kept as `identity` and nothing was reported on it or on its
    // folders since.
    [[nodiscard]] bool FileUnchanged(std::string_view path, const FileIdentity& identity) const;
    // Records that the contents of the file `path`, read after it was kept as `identity`, passed
    // their check (a checksum); kept until an event names the file.
    void KeepContentsChecked(std::string_view path, const FileIdentity& identity);
    // Whether the contents of the file `path`, kept as `identity`, passed their check and nothing
    // was reported on the file since.
    [[nodiscard]] bool ContentsChecked(std::string_view path, const FileIdentity& identity) const;

   private:
    friend class FolderCheckRecord;
    // The lock is held only while there is a record to read or change.
    Session(std::unique_lock<std::mutex> lock, FolderCheckRecord* record) noexcept
        : lock_(std::move(lock)), record_(record) {
      if (record_ == nullptr) lock_.unlock();
    }

    std::unique_lock<std::mutex> lock_;
    FolderCheckRecord* record_;  // null when nothing can be recorded under this platform folder
  };

  // Begins the checks of the folders under the platform folder `root`, which passed its own
  // check with `root_status` (links followed) on this open.
  [[nodiscard]] Session Begin(const std::string& root, const struct stat& root_status);
  // Continues the record for a second look at a file kept, with no check of the platform folder:
  // the file is the one whose folders are watched, wherever links to the platform folder point
  // by now. Reads the events queued first.
  [[nodiscard]] Session Resume();

 private:
  // Whether the process forked since the record last started over.
  enum Forked : int {
    kNotForked,
    kForked,
    kAlwaysForked,  // no fork handler could be registered: every open starts over
  };

  FolderCheckRecord() = default;
  static FolderCheckRecord& Made();
  static void MarkForked() noexcept;

  void StartOver();
  void Forget();
  [[nodiscard]] bool SameRoot(const std::string& root, const struct stat& status) const;
  [[nodiscard]] bool Start();
  [[nodiscard]] bool ChangesReported();
  [[nodiscard]] bool Matters(int watch, std::uint32_t mask, std::string_view name);
  [[nodiscard]] bool Recordable(const std::string& folder, const struct stat& status) const;

  std::mutex mutex_;
  // The record is new to this process at first, as after a fork.
  std::atomic<Forked> forked_{kForked};
  bool unavailable_ = false;  // inotify cannot be had in this process
  unsigned opens_ = 0;        // counted up to kOpensBeforeRecording
  std::optional<FileDescriptor> events_;
  std::string root_;
  dev_t root_device_ = 0;
  ino_t root_inode_ = 0;
  bool root_recordable_ = false;
  std::map<int, std::string> watched_;  // watch descriptor → the folder it watches
  std::set<std::string, std::less<>> passed_;
  // A file kept, as its check saw it, and whether its contents passed theirs since.
  struct KeptFile {
    FileIdentity identity;
    bool contents_checked = false;
  };
  std::map<std::string, KeptFile, std::less<>> files_;  // by path
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FOLDER_CHECK_RECORD_H
