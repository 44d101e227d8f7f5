// A process that opens the platform's files often does not check their folders again while
// nothing changed on them; a change made while it runs (a folder loosened, replaced by a link or
// by another folder, the platform folder's link pointed elsewhere) is refused at its next open all
// the same: in the process itself, in a child it forked after the first open, and when the user's
// inotify instances are used up. Nor does it look again at a container's file just opened when
// its key is read; a change of the file in between is refused or found damaged all the same.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/store_test_support.h"
#include "files/folder_check_record.h"
#include "platform_with_keys.h"

namespace qlsign::test {
namespace {

// Opens enough for this process to keep its record of the folders (a short-lived one does not).
[[nodiscard]] bool Recording() {
  for (unsigned i = 0; i < cryptoapi::FolderCheckRecord::kOpensBeforeRecording; ++i) {
    if (Open(Opened::kStore) != 0) return false;
  }
  return true;
}

// A change of the platform folder made while a process runs, and its undoing.
struct Change {
  const char* what;
  Opened opened;
  std::function<void(const std::filesystem::path& root, const std::filesystem::path& folder)> make;
  std::function<void(const std::filesystem::path& root, const std::filesystem::path& folder)> undo;
};

auto Loosen(const char* path) {
  return [path](const std::filesystem::path&, const std::filesystem::path& folder) {
    ASSERT_EQ(::chmod((folder / path).c_str(), 0777), 0);
  };
}

auto Tighten(const char* path) {
  return [path](const std::filesystem::path&, const std::filesystem::path& folder) {
    ASSERT_EQ(::chmod((folder / path).c_str(), 0700), 0);
  };
}

// The folder moved aside and a link to it in its place.
auto ReplaceByLink(const char* path) {
  return [path](const std::filesystem::path& root, const std::filesystem::path& folder) {
    std::filesystem::rename(folder / path, root / "aside");
    std::filesystem::create_directory_symlink(root / "aside", folder / path);
  };
}

auto PutBack(const char* path) {
  return [path](const std::filesystem::path& root, const std::filesystem::path& folder) {
    std::filesystem::remove(folder / path);
    std::filesystem::rename(root / "aside", folder / path);
  };
}

// The folder moved aside and a copy that others may write in its place.
auto ReplaceByLooseCopy(const char* path) {
  return [path](const std::filesystem::path& root, const std::filesystem::path& folder) {
    std::filesystem::rename(folder / path, root / "aside");
    std::filesystem::copy(root / "aside", folder / path, std::filesystem::copy_options::recursive);
    ASSERT_EQ(::chmod((folder / path).c_str(), 0777), 0);
  };
}

auto PutBackOverCopy(const char* path) {
  return [path](const std::filesystem::path& root, const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder / path);
    std::filesystem::rename(root / "aside", folder / path);
  };
}

std::vector<Change> Changes() {
  return {
      {"the platform folder made 0777", Opened::kStore, Loosen(""), Tighten("")},
      {"the stores folder made 0777", Opened::kStore, Loosen("stores"), Tighten("stores")},
      {"the providers folder made 0777", Opened::kContainer, Loosen("providers"),
       Tighten("providers")},
      {"the software provider's folder made 0777", Opened::kContainer, Loosen("providers/software"),
       Tighten("providers/software")},
      {"the containers folder made 0777", Opened::kContainer,
       Loosen("providers/software/containers"), Tighten("providers/software/containers")},
      {"the stores folder replaced by a link", Opened::kStore, ReplaceByLink("stores"),
       PutBack("stores")},
      {"the software provider's folder replaced by a link", Opened::kContainer,
       ReplaceByLink("providers/software"), PutBack("providers/software")},
      {"the providers folder replaced by a copy others may write", Opened::kContainer,
       ReplaceByLooseCopy("providers"), PutBackOverCopy("providers")},
  };
}

// A store with a certificate and a software container with a key, the platform folder reached
// through a link, as a user may keep it on another disk.
class FolderRecord : public PlatformFolderTest {
 protected:
  void SetUp() override {
    PlatformFolderTest::SetUp();
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    link_ = root_ / "link";
    std::filesystem::create_directory_symlink(folder_, link_);
    ::setenv("QLSIGN_PLATFORM_DIR", link_.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(PutCertificateAndKey());
    ASSERT_TRUE(Recording());
  }

  // Opens twice (the second open finds the folders recorded), makes the change, expects the
  // next opens refused, undoes it and expects them served again; the first step that failed, or
  // 0. Written for a forked child too, where no assertion reaches the parent.
  [[nodiscard]] int RefusedAfterChange(const Change& change) const {
    if (Open(change.opened) != 0 || Open(change.opened) != 0) return 1;
    change.make(root_, folder_);
    if (Open(change.opened) != ERROR_ACCESS_DENIED) return 2;
    if (Open(change.opened) != ERROR_ACCESS_DENIED) return 3;
    change.undo(root_, folder_);
    if (Open(change.opened) != 0) return 4;
    return 0;
  }

  std::filesystem::path link_;
};

// The exit status of `work` run in a forked child, or -1 when it did not exit.
int InChild(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FolderRecord, AChangeInTheRunningProcessIsRefusedAtTheNextOpen) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    EXPECT_EQ(RefusedAfterChange(change), 0);
  }
}

TEST_F(FolderRecord, AChangeInAForkedChildIsRefusedThereAndInTheParent) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    // The record is made before the fork, so the child inherits it and its inotify instance.
    ASSERT_EQ(Open(change.opened), DWORD{0});
    EXPECT_EQ(InChild([&] { return RefusedAfterChange(change); }), 0);
    // The child's start-over left the parent's record working.
    EXPECT_EQ(RefusedAfterChange(change), 0);
  }
}

// A child that makes the change and leaves it reads its events on an inotify instance of its
// own: the parent's record, which shared its instance until the fork, still hears of the change.
TEST_F(FolderRecord, AChangeLeftByAForkedChildIsRefusedInTheParent) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    ASSERT_EQ(Open(change.opened), DWORD{0});
    ASSERT_EQ(Open(change.opened), DWORD{0});
    EXPECT_EQ(InChild([&] {
                if (Open(change.opened) != 0) return 1;
                change.make(root_, folder_);
                return Open(change.opened) == ERROR_ACCESS_DENIED ? 0 : 2;
              }),
              0);
    EXPECT_EQ(Open(change.opened), DWORD{ERROR_ACCESS_DENIED});
    change.undo(root_, folder_);
    EXPECT_EQ(Open(change.opened), DWORD{0});
  }
}

// A change of the container's file, or of its folder, between a context's open and its key's
// read, and what the read must then fail with.
struct FileChange {
  const char* what;
  std::function<void(const std::filesystem::path& file)> make;
  DWORD error;
};

// The file put in place of `file` by rename, as a writer of the platform puts its files.
void ReplaceWith(const std::filesystem::path& file, const std::string& bytes, mode_t mode) {
  const std::filesystem::path replacement = file.string() + ".new";
  {
    std::ofstream out(replacement, std::ios::binary);
    out << bytes;
  }
  ASSERT_EQ(::chmod(replacement.c_str(), mode), 0);
  std::filesystem::rename(replacement, file);
}

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<FileChange> FileChanges(const std::filesystem::path& root) {
  return {
      {"the file made readable by its group",
       [](const std::filesystem::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0640), 0); },
       ERROR_ACCESS_DENIED},
      {"the file replaced by a copy others may read",
       [](const std::filesystem::path& file) { ReplaceWith(file, Contents(file), 0644); },
       ERROR_ACCESS_DENIED},
      {"the file replaced by a link to a copy",
       [root](const std::filesystem::path& file) {
         std::filesystem::copy_file(file, root / "copy.container");
         std::filesystem::remove(file);
         std::filesystem::create_symlink(root / "copy.container", file);
       },
       ERROR_ACCESS_DENIED},
      {"the file cut short in place",
       [](const std::filesystem::path& file) {
         ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(Contents(file).size() / 2)), 0);
       },
       NTE_BAD_KEYSET},
      {"the file replaced by a damaged one",
       [](const std::filesystem::path& file) {
         std::string bytes = Contents(file);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
         ReplaceWith(file, bytes, 0600);
       },
       NTE_BAD_KEYSET},
      {"the containers folder made 0777",
       [](const std::filesystem::path& file) {
         ASSERT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);
       },
       ERROR_ACCESS_DENIED},
  };
}

// The record keeps the files it saw checked, so that a key read right after its container's open
// looks at no file; a change made in between must be refused all the same.
TEST_F(FolderRecord, AContainerChangedBetweenItsOpenAndItsKeysReadIsRefused) {
  const std::filesystem::path file = folder_ / "providers/software/containers/Keys.container";
  const std::string original = Contents(file);
  for (const FileChange& change : FileChanges(root_)) {
    SCOPED_TRACE(change.what);
    // Twice: the second open finds the folders and the file recorded.
    for (int i = 0; i < 2; ++i) {
      HCRYPTPROV provider = 0;
      ASSERT_TRUE(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0));
      HCRYPTKEY key = 0;
      ASSERT_TRUE(CryptGetUserKey(provider, AT_SIGNATURE, &key));
      ASSERT_TRUE(CryptDestroyKey(key));
      ASSERT_TRUE(CryptReleaseContext(provider, 0));
    }
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0));
    change.make(file);
    HCRYPTKEY key = 0;
    EXPECT_FAILS_WITH(CryptGetUserKey(provider, AT_SIGNATURE, &key), change.error);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));

    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0700), 0);
    std::filesystem::remove(file);
    std::filesystem::remove(root_ / "copy.container");
    ReplaceWith(file, original, 0600);
    EXPECT_EQ(Open(Opened::kContainer), DWORD{0});
  }
}

// The key read of a context, or the error it failed with.
DWORD ReadKeyOfContainer() {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0)) {
    return GetLastError();
  }
  HCRYPTKEY key = 0;
  const DWORD error = CryptGetUserKey(provider, AT_SIGNATURE, &key) ? 0 : GetLastError();
  if (key != 0) CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  return error;
}

// The record keeps that an unchanged file's checksum passed, so that a scan reads it again
// without checking it; a byte changed in place, its size and time put back as they were, is found
// damaged all the same.
TEST_F(FolderRecord, AContainerDamagedInPlaceIsFoundDamagedAfterItsChecksumPassed) {
  const std::filesystem::path file = folder_ / "providers/software/containers/Keys.container";
  ASSERT_EQ(ReadKeyOfContainer(), DWORD{0});
  ASSERT_EQ(ReadKeyOfContainer(), DWORD{0});
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::string original = Contents(file);
  {
    // Inside the key blob, so that the layout still reads and only the checksum tells.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(original.size() / 2));
    out.put(static_cast<char>(original[original.size() / 2] ^ 0x5A));
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(ReadKeyOfContainer(), DWORD{NTE_BAD_KEYSET});
  EXPECT_EQ(ReadKeyOfContainer(), DWORD{NTE_BAD_KEYSET});
  ReplaceWith(file, original, 0600);
  EXPECT_EQ(ReadKeyOfContainer(), DWORD{0});
}

// Whether this process holds an inotify instance.
bool HoldsInotifyInstance() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") {
      return true;
    }
  }
  return false;
}

// A process that opens a few files checks their folders itself: only one that opens them often
// pays for the instance, whose watches delay its end.
TEST_F(FolderRecord, OnlyAProcessThatOpensOftenKeepsARecord) {
  ASSERT_TRUE(HoldsInotifyInstance());
  EXPECT_EQ(InChild([] {
              // The child starts over and closes the instance it inherited.
              for (int i = 0; i < 8; ++i) {
                if (Open(Opened::kStore) != 0 || Open(Opened::kContainer) != 0) return 1;
              }
              if (HoldsInotifyInstance()) return 2;
              if (!Recording()) return 3;
              return HoldsInotifyInstance() ? 0 : 4;
            }),
            0);
}

// The platform folder's link pointed at a copy that others may write.
TEST_F(FolderRecord, ThePlatformFolderLinkPointedElsewhereIsRefused) {
  ASSERT_EQ(Open(Opened::kContainer), DWORD{0});
  ASSERT_EQ(Open(Opened::kStore), DWORD{0});
  const std::filesystem::path copy = root_ / "copy";
  std::filesystem::copy(folder_, copy, std::filesystem::copy_options::recursive);
  ASSERT_EQ(::chmod((copy / "providers/software").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((copy / "stores").c_str(), 0777), 0);
  std::filesystem::remove(link_);
  std::filesystem::create_directory_symlink(copy, link_);
  EXPECT_EQ(Open(Opened::kContainer), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(Open(Opened::kStore), DWORD{ERROR_ACCESS_DENIED});
  std::filesystem::remove(link_);
  std::filesystem::create_directory_symlink(folder_, link_);
  EXPECT_EQ(Open(Opened::kContainer), DWORD{0});
}

// Without inotify every open checks every folder: the user's instances used up in a child that
// inherited a record, which it cannot keep.
TEST_F(FolderRecord, WithTheUsersInotifyInstancesUsedUpAChangeIsRefusedAllTheSame) {
  ASSERT_EQ(Open(Opened::kContainer), DWORD{0});
  const int result = InChild([&] {
    std::vector<int> taken;
    int instance = -1;
    while ((instance = ::inotify_init1(IN_CLOEXEC)) >= 0) taken.push_back(instance);
    const int why = errno;
    // At the process's descriptor limit, rather than the user's instance limit, nothing else
    // could be opened either.
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (why != EMFILE || spare < 0) return 100;
    ::close(spare);
    int failed = 0;
    for (const Change& change : Changes()) {
      if (RefusedAfterChange(change) != 0) failed = 1;
    }
    for (const int descriptor : taken) ::close(descriptor);
    return failed;
  });
  if (result == 100)
    GTEST_SKIP() << "the process's descriptor limit is below the user's inotify "
                    "instance limit";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace qlsign::test
