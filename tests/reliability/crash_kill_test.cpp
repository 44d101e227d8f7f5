// A process that changes the platform folder is killed (SIGKILL) at a random moment, again and
// again. It adds and removes certificates of "MY" (through the store, and two at once through its
// index), makes containers, puts keys into them and deletes them, and imports PKCS #12 files into
// a token through the library, journalling each change before it begins and after it completed
// (written and flushed). After each kill the store
// and every container open, every completed change is there, and the one change in flight is
// wholly there or wholly absent. Set QLSIGN_CRASH_SEED to replay a run; the seed is printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/key_container_calls.h"
#include "crash_and_concurrency_calls.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

constexpr int kKills = 200;
// The longest a worker runs before it is killed; each change takes a few milliseconds.
constexpr int kLongestRunMicroseconds = 150000;
constexpr char16_t kToken[] = u"Crash Token";
constexpr char kPin[] = "1234-pin";
// Runs that found a fault once, replayed first on every run (the kills fall where the seed's
// delays put them, so a replay meets much the same moments, not exactly the same):
// 1109273047192787064 left the temporaries of killed container writers, with their keys, for good.
constexpr std::array<std::uint64_t, 1> kRegressionSeeds = {1109273047192787064u};

enum class Change : std::uint8_t {
  kAddCertificate = 1,
  kRemoveCertificate,
  kCreateContainer,
  kPutKey,
  kDeleteContainer,
  kImport,  // the library's import into the token: it makes the container and names it
  kDeleteTokenContainer,
  kAppendCertificates,  // two at once through the store's index, as qlsign store add adds
};

// One line of the journal: a change begun, or completed.
struct Record {
  std::uint32_t sequence;
  std::uint8_t completed;
  Change change;
  std::uint16_t padding;
  std::uint32_t id;  // the certificate's tag or the container's number
  char name[48];     // a token container's name, once known
};

struct Model {
  std::set<std::uint32_t> certificates;                  // tags
  std::map<std::uint32_t, bool> containers;              // number → holds its key
  std::map<std::string, std::pair<bool, bool>> imports;  // token container → key, certificate
  std::uint32_t next_id = 1;
  bool operator==(const Model& other) const {
    return certificates == other.certificates && containers == other.containers &&
           imports == other.imports;
  }
};

std::ostream& operator<<(std::ostream& out, const Model& model) {
  out << "certificates";
  for (std::uint32_t tag : model.certificates) out << ' ' << tag;
  out << "; containers";
  for (const auto& [number, key] : model.containers) out << ' ' << number << (key ? "+key" : "");
  out << "; token containers";
  for (const auto& [name, state] : model.imports) {
    out << ' ' << name << (state.first ? "+key" : "") << (state.second ? "+certificate" : "");
  }
  return out;
}

Bytes Fixture(const std::string& relative) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + relative);
}

// The things the changes use, read before the first worker starts.
struct Fixtures {
  Bytes certificate = Fixture("store/high_serial.der");
  Bytes private_blob = Fixture("blobs/anna-2048.sign.private.blob");
  Bytes public_blob = Fixture("blobs/anna-2048.sign.public.blob");
  Bytes pfx = Fixture("pki/brixholt-sign-anna.pfx");
  Bytes pfx_certificate = Fixture("pki/brixholt-sign-anna.cer");
  std::u16string password = [] {
    const Bytes bytes = Fixture("pki/pfx-password.txt");
    return std::u16string(bytes.begin(), bytes.end());
  }();
};

const Fixtures& Files() {
  static const Fixtures files;
  return files;
}

Bytes Certificate(std::uint32_t tag) {
  return TaggedCertificate(Files().certificate, tag);
}

std::u16string ContainerName(std::uint32_t number) {
  const std::string name = "c" + std::to_string(number);
  return std::u16string(name.begin(), name.end());
}

// --- The worker --------------------------------------------------------------------------------

class Journal {
 public:
  explicit Journal(const std::string& path)
      : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600)) {}
  ~Journal() { ::close(descriptor_); }
  void Write(Record record) {
    record.sequence = sequence_;
    if (record.completed) ++sequence_;
    if (::write(descriptor_, &record, sizeof record) != sizeof record ||
        ::fdatasync(descriptor_) != 0) {
      ::_exit(3);
    }
  }

 private:
  int descriptor_;
  std::uint32_t sequence_ = 0;
};

bool AddCertificate(std::uint32_t tag) {
  const HCERTSTORE store = OpenMy();
  const bool added = store != nullptr && AddEncoded(store, Certificate(tag), CERT_STORE_ADD_NEW);
  CertCloseStore(store, 0);
  return added;
}

// The certificates `tag` and `tag` + 1 of an append through the index; a twin of one the store
// holds is taken as present.
bool AppendCertificates(std::uint32_t tag) {
  const Bytes first = Certificate(tag);
  const Bytes second = Certificate(tag + 1);
  const BYTE* encoded[] = {first.data(), second.data()};
  const DWORD sizes[] = {static_cast<DWORD>(first.size()), static_cast<DWORD>(second.size())};
  return QLSignAppendEncodedCertificatesToSystemStore(u"MY", X509_ASN_ENCODING, 2, encoded, sizes,
                                                      CERT_STORE_ADD_NEW, nullptr) != FALSE;
}

bool RemoveCertificate(std::uint32_t tag) {
  return RemoveFromMy(Certificate(tag));
}

bool OnContainer(std::uint32_t number, DWORD flags, HCRYPTPROV* kept = nullptr) {
  HCRYPTPROV provider = 0;
  const std::u16string name = ContainerName(number);
  if (!CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, flags)) return false;
  if (kept != nullptr) {
    *kept = provider;
  } else if (provider != 0) {
    CryptReleaseContext(provider, 0);
  }
  return true;
}

bool PutKey(std::uint32_t number) {
  HCRYPTPROV provider = 0;
  if (!OnContainer(number, 0, &provider)) return false;
  const Bytes& blob = Files().private_blob;
  HCRYPTKEY key = 0;
  const bool imported =
      CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key);
  if (imported) CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  return imported;
}

std::vector<std::string> TokenContainerNames() {
  HCRYPTPROV scan = 0;
  if (!CryptAcquireContextW(&scan, nullptr, kToken, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return {};
  }
  std::vector<std::string> names = Enumerate(scan);
  CryptReleaseContext(scan, 0);
  return names;
}

// The name of the container the import made: the one name that was not there before.
std::optional<std::string> Import(const Model& model) {
  const Fixtures& files = Files();
  if (!CSP_ImportEncryptionCart(files.pfx.data(), static_cast<int32_t>(files.pfx.size()),
                                files.password.c_str(), CSP_CStringW_FromText(kToken))) {
    return std::nullopt;
  }
  for (const std::string& name : TokenContainerNames()) {
    if (model.imports.count(name) == 0) return name;
  }
  return std::nullopt;
}

bool DeleteTokenContainer(const std::string& name) {
  const std::u16string wide(name.begin(), name.end());
  HCRYPTPROV ignored = 0;
  return CryptAcquireContextW(&ignored, wide.c_str(), kToken, PROV_RSA_FULL,
                              CRYPT_DELETEKEYSET | CRYPT_SILENT);
}

template <class Container>
auto PickFrom(const Container& items, std::mt19937_64& random) {
  auto it = items.begin();
  std::advance(it, std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random));
  return it;
}

// Changes the folder until it is killed; exits with a code other than 0 when a change fails.
[[noreturn]] void Work(Model model, std::uint64_t seed, const std::string& journal_path) {
  std::mt19937_64 random(seed);
  Journal journal(journal_path);
  for (;;) {
    Record record{};
    std::vector<std::uint32_t> keyless;
    for (const auto& [number, key] : model.containers) {
      if (!key) keyless.push_back(number);
    }
    // Only changes that can be made, removals likelier as the folder fills, so it stays small.
    const bool full = model.certificates.size() + model.containers.size() > 24;
    const bool many_imports = model.imports.size() > 6;
    const auto weight = [](bool possible, double value) { return possible ? value : 0.0; };
    std::discrete_distribution<int> pick({
        full ? 1.0 : 3.0,
        weight(!model.certificates.empty(), full ? 4.0 : 2.0),
        full ? 0.5 : 2.0,
        weight(!keyless.empty(), 3.0),
        weight(!model.containers.empty(), full ? 4.0 : 2.0),
        many_imports ? 0.0 : 1.0,
        weight(!model.imports.empty(), many_imports ? 3.0 : 1.0),
        full ? 1.0 : 3.0,
    });
    record.change = static_cast<Change>(pick(random) + 1);
    switch (record.change) {
      case Change::kAddCertificate:
      case Change::kCreateContainer:
        record.id = model.next_id++;
        break;
      case Change::kAppendCertificates:
        record.id = model.next_id;
        model.next_id += 2;
        break;
      case Change::kRemoveCertificate:
        record.id = *PickFrom(model.certificates, random);
        break;
      case Change::kPutKey:
        record.id = *PickFrom(keyless, random);
        break;
      case Change::kDeleteContainer:
        record.id = PickFrom(model.containers, random)->first;
        break;
      case Change::kImport:
        break;
      case Change::kDeleteTokenContainer:
        std::strncpy(record.name, PickFrom(model.imports, random)->first.c_str(),
                     sizeof record.name - 1);
        break;
    }
    journal.Write(record);
    bool done = false;
    switch (record.change) {
      case Change::kAddCertificate:
        done = AddCertificate(record.id);
        if (done) model.certificates.insert(record.id);
        break;
      case Change::kRemoveCertificate:
        done = RemoveCertificate(record.id);
        if (done) model.certificates.erase(record.id);
        break;
      case Change::kCreateContainer:
        done = OnContainer(record.id, CRYPT_NEWKEYSET);
        if (done) model.containers[record.id] = false;
        break;
      case Change::kPutKey:
        done = PutKey(record.id);
        if (done) model.containers[record.id] = true;
        break;
      case Change::kDeleteContainer:
        done = OnContainer(record.id, CRYPT_DELETEKEYSET);
        if (done) model.containers.erase(record.id);
        break;
      case Change::kImport:
        if (const std::optional<std::string> name = Import(model)) {
          done = true;
          std::strncpy(record.name, name->c_str(), sizeof record.name - 1);
          model.imports[*name] = {true, true};
        }
        break;
      case Change::kDeleteTokenContainer:
        done = DeleteTokenContainer(record.name);
        if (done) model.imports.erase(record.name);
        break;
      case Change::kAppendCertificates:
        done = AppendCertificates(record.id);
        if (done) model.certificates.insert({record.id, record.id + 1});
        break;
    }
    if (!done) ::_exit(2);
    record.completed = 1;
    journal.Write(record);
  }
}

// --- The checks after a kill -------------------------------------------------------------------

// What the folder holds now. Every container must open and its key and certificate read.
Model Observe(std::string& trouble) {
  Model seen;
  const HCERTSTORE store = OpenMy();
  if (store == nullptr) {
    trouble = "the store does not open";
    return seen;
  }
  for (const Bytes& der : StoreOrder(store)) {
    const std::uint32_t tag = TagOf(der);
    if (der != Certificate(tag)) trouble = "a certificate that no change added";
    seen.certificates.insert(tag);
  }
  CertCloseStore(store, 0);

  HCRYPTPROV scan = 0;
  if (!CryptAcquireContextW(&scan, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    trouble = "no verification context";
    return seen;
  }
  for (const std::string& name : Enumerate(scan)) {
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(name.substr(1)));
    HCRYPTPROV provider = 0;
    if (name != "c" + std::to_string(number) || !OnContainer(number, CRYPT_SILENT, &provider)) {
      trouble = "the container " + name + " does not open";
      continue;
    }
    HCRYPTKEY key = 0;
    const bool has_key = CryptGetUserKey(provider, AT_SIGNATURE, &key);
    if (!has_key && GetLastError() != DWORD(NTE_NO_KEY)) {
      trouble = "the key of " + name + " does not read";
    }
    if (has_key) {
      if (Export(key, PUBLICKEYBLOB) != Files().public_blob) trouble = "another key in " + name;
      CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    seen.containers[number] = has_key;
  }
  CryptReleaseContext(scan, 0);

  for (const std::string& name : TokenContainerNames()) {
    const std::u16string wide(name.begin(), name.end());
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, wide.c_str(), kToken, PROV_RSA_FULL, CRYPT_SILENT)) {
      trouble = "the token container " + name + " does not open";
      continue;
    }
    HCRYPTKEY key = 0;
    std::pair<bool, bool> state{CryptGetUserKey(provider, AT_KEYEXCHANGE, &key) != FALSE, false};
    if (state.first) {
      DWORD size = 0;
      if (CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0)) {
        Bytes certificate(size);
        state.second = CryptGetKeyParam(key, KP_CERTIFICATE, certificate.data(), &size, 0) &&
                       certificate == Files().pfx_certificate;
        if (!state.second) trouble = "another certificate in " + name;
      }
      CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    seen.imports[name] = state;
  }
  return seen;
}

std::vector<Record> ReadJournal(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  // A record cut short by the kill was not followed by its change, or its change completed: the
  // change in flight may be either, so the cut record is dropped.
  std::vector<Record> records(bytes.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// The ids that a change takes from the model: two for an append of two.
std::uint32_t IdsTaken(const Record& record) {
  return record.change == Change::kAppendCertificates ? 2 : 1;
}

void Apply(Model& model, const Record& record) {
  model.next_id = std::max(model.next_id, record.id + IdsTaken(record));
  switch (record.change) {
    case Change::kAddCertificate:
      model.certificates.insert(record.id);
      break;
    case Change::kRemoveCertificate:
      model.certificates.erase(record.id);
      break;
    case Change::kCreateContainer:
      model.containers[record.id] = false;
      break;
    case Change::kPutKey:
      model.containers[record.id] = true;
      break;
    case Change::kDeleteContainer:
      model.containers.erase(record.id);
      break;
    case Change::kImport:
      model.imports[record.name] = {true, true};
      break;
    case Change::kDeleteTokenContainer:
      model.imports.erase(record.name);
      break;
    case Change::kAppendCertificates:
      model.certificates.insert({record.id, record.id + 1});
      break;
  }
}

// Whether `seen` is `expected` with the change `in_flight` wholly made or wholly absent. The
// library's import is three changes of the platform (the container, its key, its certificate);
// a container whose import was killed before its certificate was set counts as never made, so an
// import in flight is there with its key and its certificate, or not at all.
bool Consistent(const Model& expected, const std::optional<Record>& in_flight, const Model& seen) {
  if (seen == expected) return true;
  if (!in_flight) return false;
  Model done = expected;
  if (in_flight->change != Change::kImport) {
    Apply(done, *in_flight);
    return seen == done;
  }
  if (seen.certificates != expected.certificates || seen.containers != expected.containers) {
    return false;
  }
  std::vector<std::string> added;
  for (const auto& [name, state] : seen.imports) {
    if (expected.imports.count(name) == 0) added.push_back(name);
  }
  if (added.size() != 1) return false;
  const std::pair<bool, bool> state = seen.imports.at(added[0]);
  Model with = expected;
  with.imports[added[0]] = state;
  return seen == with && state.first && state.second;
}

std::uint64_t BaseSeed() {
  if (const char* text = std::getenv("QLSIGN_CRASH_SEED")) return std::strtoull(text, nullptr, 0);
  return std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32);
}

class KilledWorker : public PlatformFolderTest {
 protected:
  // What the kills hit: changes completed, and per kind of change how often one was in flight
  // and how often it was found made.
  long completed_ = 0;
  std::map<int, int> caught_in_flight_;
  std::map<int, int> found_made_;

  void SetUp() override {
    PlatformFolderTest::SetUp();
    (void)Files();
    ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, "9876-admin"));
    CertCloseStore(OpenMy(), 0);
  }

  // Runs one worker from `model` with `seed`, kills it after a delay the seed gives, and checks
  // the folder; the model becomes what the folder holds.
  void KillAndCheck(Model& model, std::uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::string journal = (root_ / "journal").string();
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) Work(model, seed, journal);
    std::mt19937_64 delay(seed ^ 0x9E3779B97F4A7C15ull);
    const long microseconds =
        std::uniform_int_distribution<long>(0, kLongestRunMicroseconds)(delay);
    const timespec pause{0, microseconds * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(worker, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(worker, &status, 0), worker);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the worker ended on its own, code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    Model expected = model;
    std::optional<Record> in_flight;
    const std::vector<Record> journal_records = ReadJournal(journal);
    for (const Record& record : journal_records) {
      if (record.completed) {
        Apply(expected, record);
        in_flight.reset();
      } else {
        in_flight = record;
        expected.next_id = std::max(expected.next_id, record.id + IdsTaken(record));
      }
    }
    completed_ += std::count_if(journal_records.begin(), journal_records.end(),
                                [](const Record& record) { return record.completed != 0; });
    std::string trouble;
    Model seen = Observe(trouble);
    EXPECT_EQ(trouble, "");
    EXPECT_TRUE(Consistent(expected, in_flight, seen))
        << "expected " << expected << "\nseen     " << seen
        << (in_flight ? "\nin flight: change " + std::to_string(int(in_flight->change)) : "");
    if (in_flight) {
      ++caught_in_flight_[static_cast<int>(in_flight->change)];
      if (!(seen == expected)) ++found_made_[static_cast<int>(in_flight->change)];
    }
    seen.next_id = expected.next_id;
    model = seen;
  }
};

TEST_F(KilledWorker, LeavesEveryCompletedChangeAndNoHalfChange) {
  const std::uint64_t base = BaseSeed();
  std::cout << "QLSIGN_CRASH_SEED=" << base << "\n";
  Model model;
  std::vector<std::uint64_t> runs(kRegressionSeeds.begin(), kRegressionSeeds.end());
  if (std::getenv("QLSIGN_CRASH_SEED") != nullptr) runs.clear();
  runs.push_back(base);
  for (const std::uint64_t run : runs) {
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) KillAndCheck(model, run + kill);
  }
  std::cout << completed_
            << " changes completed; in flight at the kill (change: caught, found made):";
  for (const auto& [change, count] : caught_in_flight_) {
    std::cout << ' ' << change << ": " << count << ", " << found_made_[change] << ';';
  }
  std::cout << "\nleft: " << model << "\n";

  // The temporaries of writers that were killed hold keys too, and so do the containers of
  // imports killed before their certificate: the next change in their folder removes them. One
  // change in each folder, then none is left.
  ASSERT_TRUE(AddCertificate(model.next_id));
  ASSERT_TRUE(OnContainer(model.next_id + 1, CRYPT_NEWKEYSET));
  ASSERT_TRUE(Import(model).has_value());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_FALSE(entry.path().filename().string().ends_with(".pending")) << entry.path();
  }
  const std::filesystem::path token_folder = folder_ / "providers" / "token-crash%0020token";
  std::size_t token_files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(token_folder)) {
    token_files += entry.path().extension() == ".container" ? 1 : 0;
  }
  std::string trouble;
  const Model left = Observe(trouble);
  EXPECT_EQ(trouble, "");
  EXPECT_EQ(token_files, left.imports.size()) << "a container on disk that no listing shows";
  for (const auto& [name, state] : left.imports) {
    EXPECT_TRUE(state.first && state.second) << name << " lacks its key or its certificate";
  }
}

// How a container's maker ended, and whether its container stays: only a container that got an
// imported key and no certificate before its maker died is an import that did not finish.
TEST_F(KilledWorker, AContainerWhoseImportDiedBeforeItsCertificateIsRolledBack) {
  enum class Step { kMade, kKeyGenerated, kKeyImported, kCertificateSet };
  struct Case {
    Step last;
    bool released;
    bool stays;
  };
  const Case cases[] = {
      {Step::kMade, false, false},        {Step::kMade, true, true},
      {Step::kKeyGenerated, false, true}, {Step::kKeyImported, false, false},
      {Step::kKeyImported, true, true},   {Step::kCertificateSet, false, true},
  };
  std::uint32_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << int(c.last) << (c.released ? ", released" : ""));
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
      HCRYPTPROV provider = 0;
      HCRYPTKEY key = 0;
      bool ok = OnContainer(number, CRYPT_NEWKEYSET, &provider);
      const Bytes& blob = Files().private_blob;
      if (ok && c.last == Step::kKeyGenerated) {
        ok = CryptGenKey(provider, AT_SIGNATURE, 1024 << 16, &key);
      } else if (ok && c.last >= Step::kKeyImported) {
        ok = CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key);
      }
      if (ok && c.last == Step::kCertificateSet) {
        ok = CryptSetKeyParam(key, KP_CERTIFICATE, Files().pfx_certificate.data(), 0);
      }
      if (ok && c.released) ok = CryptReleaseContext(provider, 0);
      // Ends as a kill would: nothing of the process runs after this.
      if (ok) ::kill(::getpid(), SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    ASSERT_TRUE(WIFSIGNALED(status)) << "a step failed in the maker";
    const std::filesystem::path file = folder_ / "providers" / "software" / "containers" /
                                       ("c" + std::to_string(number) + ".container");
    ASSERT_TRUE(std::filesystem::exists(file));
    HCRYPTPROV scan = 0;
    ASSERT_TRUE(CryptAcquireContextW(&scan, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    const std::vector<std::string> names = Enumerate(scan);
    CryptReleaseContext(scan, 0);
    const bool listed =
        std::find(names.begin(), names.end(), "c" + std::to_string(number)) != names.end();
    EXPECT_EQ(listed, c.stays);
    EXPECT_EQ(OnContainer(number, CRYPT_SILENT), c.stays);
    // The next change of the folder removes what did not finish, and nothing else.
    ASSERT_TRUE(OnContainer(1000 + number, CRYPT_NEWKEYSET));
    EXPECT_EQ(std::filesystem::exists(file), c.stays);
    EXPECT_EQ(OnContainer(number, CRYPT_SILENT), c.stays);
    ++number;
  }
}

// What the run above found, shown without a kill: a temporary that a killed writer left beside a
// container holds a private key; the next change in the folder removes it, and nothing else.
TEST_F(KilledWorker, TheNextChangeRemovesTheTemporariesOfAKilledContainerWriter) {
  ASSERT_TRUE(OnContainer(1, CRYPT_NEWKEYSET));
  const std::filesystem::path folder = folder_ / "providers" / "software" / "containers";
  const std::filesystem::path left = folder / ".c1.container.Ab3dEf";
  const std::filesystem::path other = folder / ".notes";
  WriteFile(left, Files().private_blob);
  WriteFile(other, Bytes{1});
  ASSERT_TRUE(PutKey(1));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// The same for a token's record: a temporary left by a killed PIN check may hold a seal that an
// earlier PIN opens; the next PIN check removes it.
TEST_F(KilledWorker, TheNextPinCheckRemovesTheTemporariesOfAKilledRecordWriter) {
  const std::filesystem::path left =
      folder_ / "providers" / "token-crash%0020token" / ".token.Xy12Z9";
  ASSERT_TRUE(std::filesystem::exists(left.parent_path() / "token"));
  WriteFile(left, ReadFile(left.parent_path() / "token"));
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0));
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  EXPECT_FALSE(std::filesystem::exists(left));
}

// And for a token whose making was killed before its record was in place: the temporary holds a
// wrapping key sealed under the PINs given then; making the token anew removes it.
TEST_F(KilledWorker, MakingATokenRemovesTheTemporaryOfAKilledMaking) {
  const std::filesystem::path left =
      folder_ / "providers" / "token-fresh%0020token" / ".token.Qw34Rt";
  std::filesystem::create_directories(left.parent_path());
  std::filesystem::permissions(left.parent_path(), std::filesystem::perms::owner_all);
  WriteFile(left, ReadFile(folder_ / "providers" / "token-crash%0020token" / "token"));
  ASSERT_TRUE(QLSignAddTokenProvider(u"Fresh Token", PROV_RSA_FULL, "1234", "5678"));
  EXPECT_TRUE(std::filesystem::exists(left.parent_path() / "token"));
  EXPECT_FALSE(std::filesystem::exists(left));
}

}  // namespace
}  // namespace qlsign::test
