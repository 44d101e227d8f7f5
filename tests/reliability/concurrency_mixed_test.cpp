// Many processes with many threads read and change one platform folder at once: each thread adds
// and removes certificates of its own in "MY", makes and deletes containers of its own, and reads
// (opens and walks the store, finds its certificates by serial, opens its containers, signs with
// a shared software key). Every thread sees its own changes at once; at the end the folder holds
// exactly what a serial replay of every thread's journal gives; nothing crashes or hangs (a
// watchdog kills all after a generous limit and fails). Set QLSIGN_CONCURRENCY_SEED to replay.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/key_container_calls.h"
#include "crash_and_concurrency_calls.h"
#include "cryptoapi.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

constexpr int kProcesses = 16;
constexpr int kThreads = 8;
// 1,000 operations per process (125 per thread) by default: 1,000 per thread, 128,000 in all,
// takes about four minutes on one machine here (its disk's flushes dominate), too long for every
// run. QLSIGN_CONCURRENCY_OPERATIONS sets the operations per thread.
constexpr int kDefaultOperationsPerThread = 125;
// Each thread keeps at most this many certificates and containers at a time, so the store stays
// small enough that every change of it, a rewrite of the whole file, stays cheap.
constexpr std::size_t kMostKept = 3;
constexpr int kTagsPerThread = 500;
constexpr auto kWatchdog = std::chrono::minutes(8);
constexpr char16_t kSigner[] = u"signer";
constexpr BYTE kSigned[] = "signed by every thread";

enum class Write : std::uint32_t { kAdd = 1, kRemove, kCreate, kDelete };

struct JournalEntry {
  Write write;
  std::uint32_t id;  // a certificate's tag, or a container's number
};

std::u16string ContainerName(std::uint32_t number) {
  const std::string name = "n" + std::to_string(number);
  return std::u16string(name.begin(), name.end());
}

Bytes Sign(HCRYPTPROV provider) {
  return SignSha1(provider, std::span<const BYTE>(kSigned, sizeof kSigned));
}

// What one thread does; counts what went other than expected.
class Worker {
 public:
  Worker(int index, std::uint64_t seed, const Bytes& signature, const Bytes& base)
      : index_(index), random_(seed), signature_(signature), base_(base) {}

  void Run(int operations) {
    for (int i = 0; i < operations; ++i) Step();
  }
  const std::vector<JournalEntry>& journal() const { return journal_; }
  int failures() const { return failures_; }
  const std::string& first_failure() const { return first_failure_; }

 private:
  void Fail(const std::string& what) {
    if (failures_++ == 0)
      first_failure_ = what + " (last error " + std::to_string(GetLastError()) + ")";
  }

  Bytes OwnCertificate(std::uint32_t tag) const { return TaggedCertificate(base_, tag); }

  void Step() {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    if (roll < 15) return ReadStore();
    if (roll < 30) return FindBySerial();
    if (roll < 45) return OpenContainers();
    if (roll < 55) return SignWithSharedKey();
    if (roll < 70) return certificates_.size() < kMostKept ? Add() : Remove();
    if (roll < 80) return certificates_.empty() ? Add() : Remove();
    if (roll < 92) return containers_.size() < kMostKept ? Create() : Delete();
    return containers_.empty() ? Create() : Delete();
  }

  // Every certificate the thread keeps is in each snapshot, and none it removed.
  void ReadStore() {
    const HCERTSTORE store = OpenMy();
    if (store == nullptr) return Fail("open the store");
    std::set<std::uint32_t> own;
    for (const Bytes& der : StoreOrder(store)) {
      const std::uint32_t tag = TagOf(der);
      if (tag / kTagsPerThread == static_cast<std::uint32_t>(index_)) own.insert(tag);
    }
    CertCloseStore(store, 0);
    if (own != certificates_) Fail("a snapshot without the thread's own certificates");
  }

  // As the library looks a certificate up: the first in store order with the serial.
  void FindBySerial() {
    if (certificates_.empty()) return ReadStore();
    const std::uint32_t tag = *certificates_.begin();
    const Bytes wanted = OwnCertificate(tag);
    const HCERTSTORE store = OpenMy();
    if (store == nullptr) return Fail("open the store");
    bool found = false;
    PCCERT_CONTEXT context = nullptr;
    while (!found && (context = CertEnumCertificatesInStore(store, context)) != nullptr) {
      found = context->cbCertEncoded == wanted.size() && context->pbCertEncoded[17] == wanted[17] &&
              context->pbCertEncoded[18] == wanted[18];
    }
    CertFreeCertificateContext(context);
    CertCloseStore(store, 0);
    if (!found) Fail("find by serial");
  }

  void OpenContainers() {
    for (const std::uint32_t number : containers_) {
      HCRYPTPROV provider = 0;
      const std::u16string name = ContainerName(number);
      if (!CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, 0)) {
        return Fail("open an own container");
      }
      CryptReleaseContext(provider, 0);
    }
    if (!deleted_.empty()) {
      HCRYPTPROV provider = 0;
      const std::u16string name = ContainerName(deleted_.back());
      if (CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, 0) ||
          GetLastError() != DWORD(NTE_BAD_KEYSET)) {
        Fail("a deleted container opens");
      }
    }
  }

  void SignWithSharedKey() {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, kSigner, nullptr, PROV_RSA_FULL, 0)) {
      return Fail("open the signer");
    }
    if (Sign(provider) != signature_) Fail("another signature");
    CryptReleaseContext(provider, 0);
  }

  void Add() {
    if (next_tag_ >= kTagsPerThread) return Remove();
    const std::uint32_t tag = static_cast<std::uint32_t>(index_ * kTagsPerThread + next_tag_++);
    const HCERTSTORE store = OpenMy();
    const bool added =
        store != nullptr && AddEncoded(store, OwnCertificate(tag), CERT_STORE_ADD_NEW);
    CertCloseStore(store, 0);
    if (!added) return Fail("add");
    certificates_.insert(tag);
    journal_.push_back({Write::kAdd, tag});
  }

  void Remove() {
    if (certificates_.empty()) return;
    const std::uint32_t tag = *certificates_.begin();
    if (!RemoveFromMy(OwnCertificate(tag))) return Fail("remove");
    certificates_.erase(tag);
    journal_.push_back({Write::kRemove, tag});
  }

  void Create() {
    const std::uint32_t number = static_cast<std::uint32_t>(index_ * 100000 + next_container_++);
    HCRYPTPROV provider = 0;
    const std::u16string name = ContainerName(number);
    if (!CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)) {
      return Fail("create");
    }
    CryptReleaseContext(provider, 0);
    containers_.insert(number);
    journal_.push_back({Write::kCreate, number});
  }

  void Delete() {
    if (containers_.empty()) return;
    const std::uint32_t number = *containers_.begin();
    HCRYPTPROV provider = 0;
    const std::u16string name = ContainerName(number);
    if (!CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL,
                              CRYPT_DELETEKEYSET)) {
      return Fail("delete");
    }
    containers_.erase(number);
    deleted_.push_back(number);
    journal_.push_back({Write::kDelete, number});
  }

  const int index_;
  std::mt19937_64 random_;
  const Bytes& signature_;
  const Bytes& base_;
  std::set<std::uint32_t> certificates_;
  std::set<std::uint32_t> containers_;
  std::vector<std::uint32_t> deleted_;
  int next_tag_ = 0;
  int next_container_ = 0;
  std::vector<JournalEntry> journal_;
  int failures_ = 0;
  std::string first_failure_;
};

std::string JournalPath(const std::filesystem::path& root, int index) {
  return (root / ("journal-" + std::to_string(index))).string();
}

// One process: its threads, then their journals written. Exits 0 when nothing went wrong.
[[noreturn]] void RunProcess(int process, std::uint64_t seed, int operations,
                             const Bytes& signature, const std::filesystem::path& root) {
  const Bytes base = ReadFixture("high_serial.der");
  std::vector<Worker> workers;
  workers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    const int index = process * kThreads + t;
    workers.emplace_back(index, seed + static_cast<std::uint64_t>(index), signature, base);
  }
  std::vector<std::thread> threads;
  for (Worker& worker : workers)
    threads.emplace_back([&worker, operations] { worker.Run(operations); });
  for (std::thread& thread : threads) thread.join();
  int failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    const Worker& worker = workers[static_cast<std::size_t>(t)];
    std::ofstream out(JournalPath(root, process * kThreads + t), std::ios::binary);
    out.write(reinterpret_cast<const char*>(worker.journal().data()),
              static_cast<std::streamsize>(worker.journal().size() * sizeof(JournalEntry)));
    if (worker.failures() != 0) {
      std::cerr << "thread " << process * kThreads + t << ": " << worker.failures()
                << " failures, first: " << worker.first_failure() << "\n";
      failures += worker.failures();
    }
  }
  std::_Exit(failures == 0 && std::cerr ? 0 : 1);
}

std::uint64_t BaseSeed() {
  if (const char* text = std::getenv("QLSIGN_CONCURRENCY_SEED")) {
    return std::strtoull(text, nullptr, 0);
  }
  return std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32);
}

int OperationsPerThread() {
  const char* text = std::getenv("QLSIGN_CONCURRENCY_OPERATIONS");
  return text != nullptr ? std::atoi(text) : kDefaultOperationsPerThread;
}

class ManyProcesses : public PlatformFolderTest {};

TEST_F(ManyProcesses, ThreadsLoseNothingAndAgreeWithASerialReplay) {
  const std::uint64_t seed = BaseSeed();
  const int operations = OperationsPerThread();
  std::cout << "QLSIGN_CONCURRENCY_SEED=" << seed << ", " << operations
            << " operations per thread\n";
  // The shared signing key, and the signature it gives.
  HCRYPTPROV signer = 0;
  ASSERT_TRUE(CryptAcquireContextW(&signer, kSigner, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  const Bytes blob =
      ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/blobs/anna-2048.sign.private.blob");
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptImportKey(signer, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
  CryptDestroyKey(key);
  const Bytes signature = Sign(signer);
  ASSERT_FALSE(signature.empty());
  CryptReleaseContext(signer, 0);
  CertCloseStore(OpenMy(), 0);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunProcess(p, seed, operations, signature, root_);
    children.push_back(child);
  }
  // The watchdog: every process must end, on its own and well, within the limit.
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  std::set<pid_t> running(children.begin(), children.end());
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    running.erase(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << ended;
  }
  for (const pid_t child : running) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(running.empty()) << running.size() << " processes did not end: a deadlock";

  // The serial replay of every journal, against what the folder holds.
  std::set<std::uint32_t> certificates;
  std::set<std::uint32_t> containers{};
  std::size_t writes = 0;
  for (int index = 0; index < kProcesses * kThreads; ++index) {
    const Bytes bytes = ReadFile(JournalPath(root_, index));
    std::vector<JournalEntry> journal(bytes.size() / sizeof(JournalEntry));
    if (!journal.empty()) {
      std::memcpy(journal.data(), bytes.data(), journal.size() * sizeof(JournalEntry));
    }
    writes += journal.size();
    for (const JournalEntry& entry : journal) {
      switch (entry.write) {
        case Write::kAdd:
          EXPECT_TRUE(certificates.insert(entry.id).second);
          break;
        case Write::kRemove:
          EXPECT_EQ(certificates.erase(entry.id), 1u);
          break;
        case Write::kCreate:
          EXPECT_TRUE(containers.insert(entry.id).second);
          break;
        case Write::kDelete:
          EXPECT_EQ(containers.erase(entry.id), 1u);
          break;
      }
    }
  }
  std::cout << writes << " changes in all\n";

  std::set<std::uint32_t> stored;
  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  for (const Bytes& der : StoreOrder(store)) {
    const std::uint32_t tag = TagOf(der);
    EXPECT_EQ(der, TaggedCertificate(ReadFixture("high_serial.der"), tag));
    EXPECT_TRUE(stored.insert(tag).second) << "twice: " << tag;
  }
  CertCloseStore(store, 0);
  EXPECT_EQ(stored, certificates);

  HCRYPTPROV scan = 0;
  ASSERT_TRUE(CryptAcquireContextW(&scan, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  std::set<std::string> listed;
  for (const std::string& name : Enumerate(scan)) listed.insert(name);
  CryptReleaseContext(scan, 0);
  std::set<std::string> expected{"signer"};
  for (const std::uint32_t number : containers) expected.insert("n" + std::to_string(number));
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace qlsign::test
