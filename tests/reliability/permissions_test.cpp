// The platform folder's files and folders are refused, as ssh refuses loose key files, when
// another user owns them or group or others may write them; files of keys (containers, a token's
// record) also when group or others may read them. Certificates (the store file) may be readable.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/store_test_support.h"
#include "platform_with_keys.h"
#include "socket_file.h"

namespace qlsign::test {
namespace {

// A user id that is not the test's (nobody's on most systems).
constexpr uid_t kOtherUser = 65534;

struct Case {
  const char* path;  // below the platform folder; "" is the folder itself
  mode_t mode;
  bool other_owner;
  Opened opened;
  bool refused;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << "'" << c.path << "' mode " << std::oct << c.mode << std::dec
             << (c.other_owner ? " owned by another user" : "");
}

const Case kCases[] = {
    {"stores/MY.store", 0600, false, Opened::kStore, false},
    {"stores/MY.store", 0644, false, Opened::kStore, false},
    {"stores/MY.store", 0620, false, Opened::kStore, true},
    {"stores/MY.store", 0602, false, Opened::kStore, true},
    {"stores/MY.store", 0600, true, Opened::kStore, true},
    {"providers/software/containers/Keys.container", 0600, false, Opened::kContainer, false},
    {"providers/software/containers/Keys.container", 0640, false, Opened::kContainer, true},
    {"providers/software/containers/Keys.container", 0604, false, Opened::kContainer, true},
    {"providers/software/containers/Keys.container", 0660, false, Opened::kContainer, true},
    {"providers/software/containers/Keys.container", 0600, true, Opened::kContainer, true},
    {"providers/token-loose%0020token/token", 0644, false, Opened::kToken, true},
    {"providers/token-loose%0020token/token", 0600, true, Opened::kToken, true},
    {"", 0755, false, Opened::kStore, false},
    {"", 0770, false, Opened::kStore, true},
    {"", 0700, true, Opened::kContainer, true},
    {"stores", 0702, false, Opened::kStore, true},
    {"providers", 0730, false, Opened::kContainer, true},
    {"providers/software/containers", 0777, false, Opened::kContainer, true},
    {"providers/token-loose%0020token", 0700, true, Opened::kToken, true},
};

class LooseFiles : public PlatformWithKeys, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PlatformWithKeys::SetUp();
    // A token costs a key pair: only the cases of its files make one.
    if (std::string(GetParam().path).starts_with("providers/token")) {
      ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, "1234", "5678"));
    }
  }
};

TEST_P(LooseFiles, AreRefusedOnOpen) {
  const Case& c = GetParam();
  const std::filesystem::path path = folder_ / c.path;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  ASSERT_EQ(Open(c.opened), DWORD{0}) << "before the change";
  ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  if (c.other_owner && ::chown(path.c_str(), kOtherUser, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const DWORD error = Open(c.opened);
  EXPECT_EQ(error, c.refused ? DWORD{ERROR_ACCESS_DENIED} : DWORD{0});

  // Put right by its owner, it serves again: the refusal changed nothing.
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chmod(path.c_str(), std::filesystem::is_directory(path) ? 0700 : 0600), 0);
  EXPECT_EQ(Open(c.opened), DWORD{0});
}

INSTANTIATE_TEST_SUITE_P(Table, LooseFiles, ::testing::ValuesIn(kCases));

// A key's file that group may read is refused when its key is used too, not only on acquiring.
TEST_F(PlatformWithKeys, AContainerMadeLooseAfterAcquiringRefusesItsKey) {
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0));
  ASSERT_EQ(::chmod((folder_ / "providers/software/containers/Keys.container").c_str(), 0640), 0);
  HCRYPTKEY key = 0;
  EXPECT_FAILS_WITH(CryptGetUserKey(provider, AT_SIGNATURE, &key), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

// The context keeps the container it read last while the file stays the same; a change of the
// file's mode, or of a folder's on its way, must not let that copy serve what others may now read
// or change.
TEST_F(PlatformWithKeys, AContainerMadeLooseAfterItsKeyWasReadRefusesItsKeyAgain) {
  const struct {
    const char* path;
    mode_t loose;
    mode_t tight;
  } kChanges[] = {
      {"providers/software/containers/Keys.container", 0640, 0600},
      {"providers/software/containers", 0777, 0700},
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.path);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0));
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGetUserKey(provider, AT_SIGNATURE, &key));
    ASSERT_TRUE(CryptDestroyKey(key));
    const std::filesystem::path path = folder_ / change.path;
    ASSERT_EQ(::chmod(path.c_str(), change.loose), 0);
    EXPECT_FAILS_WITH(CryptGetUserKey(provider, AT_SIGNATURE, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(::chmod(path.c_str(), change.tight), 0);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
  }
}

// A link in a container's place is not followed, wherever it points.
TEST_F(PlatformWithKeys, AContainerThatIsALinkIsRefused) {
  const std::filesystem::path file = folder_ / "providers/software/containers/Keys.container";
  const std::filesystem::path moved = root_ / "elsewhere.container";
  std::filesystem::rename(file, moved);
  std::filesystem::create_symlink(moved, file);
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0),
                    ERROR_ACCESS_DENIED);
}

// A FIFO or a socket in a file's place is refused at once, before anything reads it: opened
// blocking, a FIFO would hold the reader until someone writes to it.
TEST_F(PlatformWithKeys, SpecialFilesInAFilesPlaceAreRefusedAtOnce) {
  enum class Kind { kFifo, kSocket };
  const struct {
    const char* path;
    Kind kind;
    Opened opened;
  } kSpecials[] = {
      {"stores/MY.store", Kind::kFifo, Opened::kStore},
      {"stores/MY.store", Kind::kSocket, Opened::kStore},
      {"providers/software/containers/Keys.container", Kind::kFifo, Opened::kContainer},
      {"providers/software/containers/Keys.container", Kind::kSocket, Opened::kContainer},
  };
  for (const auto& special : kSpecials) {
    SCOPED_TRACE(special.path);
    const std::filesystem::path path = folder_ / special.path;
    const std::filesystem::path moved = root_ / "moved";
    std::filesystem::rename(path, moved);
    if (special.kind == Kind::kFifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(MakeSocketFile(path.string()));
    }
    EXPECT_EQ(Open(special.opened), DWORD{ERROR_ACCESS_DENIED});
    std::filesystem::remove(path);
    std::filesystem::rename(moved, path);
    EXPECT_EQ(Open(special.opened), DWORD{0});
  }
}

// A FIFO in a lock file's place is refused too: a writer fails instead of waiting for ever.
TEST_F(PlatformWithKeys, AFifoInALockFilesPlaceIsRefused) {
  const std::filesystem::path lock = folder_ / "stores/MY.lock";
  std::filesystem::remove(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(AddEncoded(store, DistinctCertificate(2), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(CertCloseStore(store, 0));
}

}  // namespace
}  // namespace qlsign::test
