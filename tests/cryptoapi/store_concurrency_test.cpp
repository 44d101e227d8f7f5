// Processes that change "MY" at the same time, through the opened store or through its index,
// lose nothing, and a process that reads it meanwhile sees whole snapshots only.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "cryptoapi/administration.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

constexpr int kPerWriter = 25;
constexpr int kReads = 150;
// How a writer adds: through the opened store, or through the store's index without opening it.
enum class Adder { kStore, kIndex };
struct Writer {
  BYTE first_tag;
  Adder adder;
};
constexpr Writer kWriters[] = {
    {0x10, Adder::kStore}, {0x40, Adder::kStore}, {0x80, Adder::kIndex}, {0xB0, Adder::kIndex}};

bool AddThroughIndex(const Bytes& der) {
  const BYTE* encoded = der.data();
  const DWORD size = static_cast<DWORD>(der.size());
  return QLSignAppendEncodedCertificatesToSystemStore(u"MY", X509_ASN_ENCODING, 1, &encoded, &size,
                                                      CERT_STORE_ADD_NEW, nullptr) != FALSE;
}

// Child process bodies: 0 when all went as expected.
int AddAll(const Writer& writer) {
  for (int i = 0; i < kPerWriter; ++i) {
    const Bytes der = DistinctCertificate(static_cast<BYTE>(writer.first_tag + i));
    if (writer.adder == Adder::kIndex) {
      if (!AddThroughIndex(der)) return 4;
      continue;
    }
    const HCERTSTORE store = OpenMy();
    if (store == nullptr) return 1;
    if (!AddEncoded(store, der, CERT_STORE_ADD_NEW)) return 2;
    if (!CertCloseStore(store, 0)) return 3;
  }
  return 0;
}

int ReadRepeatedly(const std::set<Bytes>& expected) {
  std::size_t seen = 0;
  for (int i = 0; i < kReads; ++i) {
    const HCERTSTORE store = OpenMy();
    if (store == nullptr) return 1;
    const std::vector<Bytes> certificates = StoreOrder(store);
    CertCloseStore(store, 0);
    // Each snapshot holds whole certificates of the writers, never fewer than before.
    if (certificates.size() < seen) return 2;
    seen = certificates.size();
    for (const Bytes& der : certificates) {
      if (expected.count(der) == 0) return 3;
    }
  }
  return 0;
}

int Wait(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ConcurrentProcesses : public PlatformFolderTest {};

TEST_F(ConcurrentProcesses, WritersOfBothKindsAndAReaderLoseAndTearNothing) {
  std::set<Bytes> expected;
  for (const Writer& writer : kWriters) {
    for (int i = 0; i < kPerWriter; ++i) {
      expected.insert(DistinctCertificate(static_cast<BYTE>(writer.first_tag + i)));
    }
  }
  // The folder exists before the children race to make it.
  CertCloseStore(OpenMy(), 0);

  std::vector<pid_t> children;
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) ::_exit(ReadRepeatedly(expected));
  children.push_back(reader);
  for (const Writer& writer : kWriters) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(AddAll(writer));
    children.push_back(child);
  }
  for (const pid_t child : children) EXPECT_EQ(Wait(child), 0) << "child " << child;

  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  const std::vector<Bytes> stored = StoreOrder(store);
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_EQ(std::set<Bytes>(stored.begin(), stored.end()), expected);
  EXPECT_EQ(stored.size(), expected.size());
  // Each writer's certificates keep the order it added them in.
  for (const Writer& writer : kWriters) {
    const BYTE first = writer.first_tag;
    std::vector<Bytes> own;
    for (const Bytes& der : stored) {
      if (der[18] >= first && der[18] < first + kPerWriter) own.push_back(der);
    }
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end(),
                               [](const Bytes& a, const Bytes& b) { return a[18] < b[18]; }));
  }
}

}  // namespace
}  // namespace qlsign::test
