// A change that finds no room (the file size limit of the process, as a full disk gives it) fails
// with ERROR_DISK_FULL and leaves what was there whole: the store, the token's containers and its
// PIN open as before and nothing is lost.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/key_container_calls.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"Full Token";
constexpr char kPin[] = "1234-pin";
// Smaller than every file the changes below write, larger than the empty files they may begin.
constexpr rlim_t kFileSizeLimit = 700;

Bytes Pfx(const char* name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/pki/" + name);
}

std::u16string Password() {
  const Bytes bytes = Pfx("pfx-password.txt");
  return std::u16string(bytes.begin(), bytes.end());
}

BOOL ImportIntoToken(const char* pfx_name) {
  const Bytes pfx = Pfx(pfx_name);
  const std::u16string password = Password();
  return CSP_ImportEncryptionCart(pfx.data(), static_cast<int32_t>(pfx.size()), password.c_str(),
                                  CSP_CStringW_FromText(kToken));
}

// The certificate each of the token's containers keeps with its exchange key, by container.
std::vector<std::pair<std::string, Bytes>> TokenContainers() {
  std::vector<std::pair<std::string, Bytes>> found;
  HCRYPTPROV scan = 0;
  EXPECT_TRUE(CryptAcquireContextW(&scan, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  for (const std::string& name : Enumerate(scan)) {
    const std::u16string wide(name.begin(), name.end());
    HCRYPTPROV provider = 0;
    EXPECT_TRUE(CryptAcquireContextW(&provider, wide.c_str(), kToken, PROV_RSA_FULL, 0)) << name;
    HCRYPTKEY key = 0;
    Bytes certificate;
    if (CryptGetUserKey(provider, AT_KEYEXCHANGE, &key)) {
      DWORD size = 0;
      if (CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0)) {
        certificate.resize(size);
        EXPECT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, certificate.data(), &size, 0));
      }
      CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    found.emplace_back(name, certificate);
  }
  CryptReleaseContext(scan, 0);
  return found;
}

std::vector<Bytes> MyCertificates() {
  const HCERTSTORE store = OpenMy();
  EXPECT_NE(store, nullptr) << std::hex << GetLastError();
  std::vector<Bytes> certificates = StoreOrder(store);
  CertCloseStore(store, 0);
  return certificates;
}

bool PinOpensToken(const char* pin) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  const BOOL set =
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(pin), 0);
  CryptReleaseContext(provider, 0);
  return set != FALSE;
}

struct Outcome {
  BOOL result = TRUE;
  DWORD error = 0;
};

// Runs `change` in a child process whose files may not grow beyond kFileSizeLimit.
Outcome RunWithoutRoom(const std::function<BOOL()>& change) {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Without this the first write past the limit kills the process instead of failing.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    Outcome outcome;
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      outcome.result = change();
      outcome.error = GetLastError();
    }
    const bool sent = ::write(pipe_ends[1], &outcome, sizeof outcome) == sizeof outcome;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Outcome outcome;
  EXPECT_EQ(::read(pipe_ends[0], &outcome, sizeof outcome), ssize_t{sizeof outcome});
  ::close(pipe_ends[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return outcome;
}

struct Case {
  const char* what;
  std::function<BOOL()> change;
};

class DiskFull : public PlatformFolderTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PlatformFolderTest::SetUp();
    const HCERTSTORE store = OpenMy();
    ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(AddEncoded(store, DistinctCertificate(2), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(CertCloseStore(store, 0));
    ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, "9876-admin"));
    ASSERT_TRUE(ImportIntoToken("brixholt-sign-anna.pfx"));
  }
};

TEST_P(DiskFull, FailsAndKeepsTheOldStateWhole) {
  const std::vector<Bytes> certificates = MyCertificates();
  const auto containers = TokenContainers();
  ASSERT_EQ(containers.size(), 1u);
  ASSERT_FALSE(containers[0].second.empty());

  const Outcome outcome = RunWithoutRoom(GetParam().change);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.error, DWORD{ERROR_DISK_FULL}) << std::hex << outcome.error;

  EXPECT_EQ(MyCertificates(), certificates);
  // Every container is still there with its certificate. An import that failed after making its
  // container may leave that one, empty: the library makes the container, then imports the key.
  const auto after = TokenContainers();
  for (const auto& container : containers) {
    EXPECT_NE(std::find(after.begin(), after.end(), container), after.end()) << container.first;
  }
  for (const auto& container : after) {
    if (std::find(containers.begin(), containers.end(), container) == containers.end()) {
      EXPECT_TRUE(container.second.empty()) << "a new container " << container.first;
    }
  }
  EXPECT_TRUE(PinOpensToken(kPin));
  // Nothing half written stays behind as a file that is taken for data: the folder reads clean.
  DWORD pin_tries = 0;
  DWORD admin_tries = 0;
  EXPECT_TRUE(QLSignGetTokenPinTries(kToken, &pin_tries, &admin_tries));
  EXPECT_EQ(pin_tries, 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DiskFull,
    ::testing::Values(Case{"StoreAdd",
                           [] {
                             const HCERTSTORE store = OpenMy();
                             const BOOL added =
                                 AddEncoded(store, DistinctCertificate(3), CERT_STORE_ADD_NEW);
                             const DWORD error = GetLastError();
                             CertCloseStore(store, 0);
                             SetLastError(error);
                             return added;
                           }},
                      Case{"Import", [] { return ImportIntoToken("brixholt-sign-cjk.pfx"); }},
                      Case{"PinChange",
                           [] { return QLSignChangeTokenPin(kToken, kPin, "5555-new"); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qlsign::test
