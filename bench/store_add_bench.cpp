// One addition per process: `qlsign store add ONE.cer` run as a user runs it (a new process, its
// start, the store's open and the addition with its flushes), into a copy of a personal store of
// 0, 1,000 and 2,000 certificates (with the thumbprint index that an addition leaves beside the
// store file), beside its floors in the same run:
//   Start  - the same program started and ended without the work (`qlsign --version`);
//   Append - an append of the certificate's bytes to a copy of the store file and an fsync;
//   Nss    - NSS's `certutil -A` of the same certificate into a database of the same size, when
//            certutil is on the PATH (its databases are made here once, one certutil per
//            certificate, and kept beside the stores).
// And one `qlsign store add` of 1,000 and of 10,000 files in one command into an empty platform
// folder (the batch), beside one write + fsync of the batch's bytes into a new file:
//   BatchWrite - that write alone, in this process.
// Every case waits for the disk, so it is compared by the clock. The copies are made and flushed
// outside the timing, so each timed addition finds a store that holds no change of the one before.
// The stores are made by make_bench_store; bench/compare.sh points QLSIGN_BENCH_STORE_ADD at them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "fixture_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr char kCertificate[] = "pki/brixholt-sign-anna.cer";

fs::path Fixtures() {
  const char* folder = std::getenv("QLSIGN_BENCH_STORE_ADD");
  return folder != nullptr ? fs::path(folder) : fs::path("/tmp/qlsign-bench-store-add");
}

fs::path StoreFolder(int64_t certificates) {
  return Fixtures() / std::to_string(certificates);
}

// The folder each timed run works in, made anew for it.
fs::path RunFolder() {
  return Fixtures() / "run";
}

// Runs `arguments` with QLSIGN_PLATFORM_DIR=`platform` (when not empty) and its output to
// /dev/null; true when it exits with 0.
bool Run(const std::vector<std::string>& arguments, const std::string& platform) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).starts_with("QLSIGN_PLATFORM_DIR=")) continue;
    environment.emplace_back(*entry);
  }
  if (!platform.empty()) environment.push_back("QLSIGN_PLATFORM_DIR=" + platform);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.data()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Flushes the file or folder at `path` to the disk, so that a timed fsync finds nothing of the
// copy left to write.
void Flush(const fs::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  ::fsync(file);
  ::close(file);
}

// A copy of the folder `from` at `to`, made 0700 and flushed.
void FreshCopy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::replace);
  for (const auto& entry : fs::recursive_directory_iterator(to)) Flush(entry.path());
  Flush(to);
}

// A platform folder in RunFolder() holding a copy of the store of that size, and nothing else of
// its fixture folder (its NSS database lies there too).
void FreshStore(int64_t certificates) {
  fs::remove_all(RunFolder());
  FreshCopy(StoreFolder(certificates) / "stores", RunFolder() / "stores");
  fs::permissions(RunFolder(), fs::perms::owner_all, fs::perm_options::replace);
  Flush(RunFolder());
}

// The certificate added in every case, written beside the runs once.
fs::path CertificateFile() {
  const fs::path path = Fixtures() / "one.cer";
  if (!fs::exists(path)) {
    const Bytes der = qlsign::bench::ReadFixture(kCertificate);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  }
  return path;
}

std::vector<Bytes> StoreCertificates(int64_t count);

// The store as qlsign leaves it after an addition: with its thumbprint index, which the store's
// maker does not write. Made once, by adding a certificate the store holds already.
bool WithIndex(int64_t count) {
  const fs::path folder = StoreFolder(count);
  if (count == 0 || fs::exists(folder / "stores" / "MY.index")) return true;
  const std::vector<Bytes> certificates = StoreCertificates(count);
  const fs::path twin = folder / "twin.cer";
  if (certificates.empty()) return false;
  std::ofstream(twin, std::ios::binary)
      .write(reinterpret_cast<const char*>(certificates[0].data()),
             static_cast<std::streamsize>(certificates[0].size()));
  return Run({QLSIGN_BENCH_QLSIGN, "store", "add", twin.string()}, folder.string());
}

bool HaveStore(benchmark::State& state) {
  if (fs::exists(StoreFolder(state.range(0)) / "store.made")) {
    if (WithIndex(state.range(0))) return true;
    state.SkipWithError("qlsign store add could not index the store");
    return false;
  }
  state.SkipWithError(
      ("no store at " + StoreFolder(state.range(0)).string() + "; run bench/compare.sh").c_str());
  return false;
}

void BM_StoreAdd_Library(benchmark::State& state) {
  if (!HaveStore(state)) return;
  const std::vector<std::string> add = {QLSIGN_BENCH_QLSIGN, "store", "add",
                                        CertificateFile().string()};
  for (auto _ : state) {
    state.PauseTiming();
    FreshStore(state.range(0));
    state.ResumeTiming();
    if (!Run(add, RunFolder().string())) {
      state.SkipWithError("qlsign store add failed");
      return;
    }
  }
}

void BM_StoreAdd_Start(benchmark::State& state) {
  const std::vector<std::string> version = {QLSIGN_BENCH_QLSIGN, "--version"};
  for (auto _ : state) {
    if (!Run(version, RunFolder().string())) {
      state.SkipWithError("qlsign --version failed");
      return;
    }
  }
}

void BM_StoreAdd_Append(benchmark::State& state) {
  if (!HaveStore(state)) return;
  const Bytes der = qlsign::bench::ReadFixture(kCertificate);
  const fs::path store = RunFolder() / "stores" / "MY.store";
  for (auto _ : state) {
    state.PauseTiming();
    FreshStore(state.range(0));
    state.ResumeTiming();
    const int file = ::open(store.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool appended =
        file >= 0 && ::write(file, der.data(), der.size()) == static_cast<ssize_t>(der.size()) &&
        ::fsync(file) == 0;
    if (file >= 0) ::close(file);
    if (!appended) {
      state.SkipWithError("append failed");
      return;
    }
  }
}

// The DER certificates that make_bench_store wrote one after another into `path`.
std::vector<Bytes> CertificatesWritten(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Bytes> certificates;
  const unsigned char* cursor = all.data();
  const unsigned char* end = all.data() + all.size();
  while (cursor < end) {
    const unsigned char* start = cursor;
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(end - cursor));
    if (certificate == nullptr) break;
    X509_free(certificate);
    certificates.emplace_back(start, cursor);
  }
  return certificates;
}

// The certificates of the store of `count` that additions go into.
std::vector<Bytes> StoreCertificates(int64_t count) {
  return CertificatesWritten(StoreFolder(count) / "certificates.der");
}

// An NSS database holding the store's certificates, made once with one certutil per certificate.
bool MakeNssDatabase(int64_t count, const fs::path& database) {
  const fs::path made = database / "database.made";
  if (fs::exists(made)) return true;
  fs::remove_all(database);
  fs::create_directories(database);
  if (!Run({"certutil", "-N", "-d", "sql:" + database.string(), "--empty-password"}, "")) {
    return false;
  }
  const fs::path one = database.parent_path() / "nss-certificate.der";
  int index = 0;
  for (const Bytes& der : StoreCertificates(count)) {
    std::ofstream(one, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    if (!Run({"certutil", "-A", "-d", "sql:" + database.string(), "-n",
              "holder " + std::to_string(++index), "-t", ",,", "-i", one.string()},
             "")) {
      return false;
    }
  }
  std::ofstream(made) << count << "\n";
  return true;
}

bool CertutilOnPath() {
  return Run({"sh", "-c", "command -v certutil"}, "");
}

void BM_StoreAdd_Nss(benchmark::State& state) {
  if (!CertutilOnPath()) {
    state.SkipWithError("certutil (NSS) is not on the PATH");
    return;
  }
  if (!HaveStore(state)) return;
  const fs::path database = StoreFolder(state.range(0)) / "nss";
  if (!MakeNssDatabase(state.range(0), database)) {
    state.SkipWithError("certutil could not make the database");
    return;
  }
  const fs::path copy = RunFolder() / "nss";
  const std::vector<std::string> add = {
      "certutil", "-A", "-d", "sql:" + copy.string(),    "-n", "fresh",
      "-t",       ",,", "-i", CertificateFile().string()};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(RunFolder());
    fs::create_directories(RunFolder());
    FreshCopy(database, copy);
    state.ResumeTiming();
    if (!Run(add, "")) {
      state.SkipWithError("certutil -A failed");
      return;
    }
  }
}

// The DER certificates of store_bench's store of `count` (make_bench_store wrote them one after
// another), to add in one batch.
std::vector<Bytes> BatchCertificates(int64_t count) {
  const char* stores = std::getenv("QLSIGN_BENCH_STORES");
  if (stores == nullptr) return {};
  return CertificatesWritten(fs::path(stores) / std::to_string(count) / "certificates.der");
}

// The batch's certificates as files, one each, written once beside the runs; their paths.
std::vector<std::string> BatchFiles(int64_t count) {
  const std::vector<Bytes> certificates = BatchCertificates(count);
  const fs::path folder = Fixtures() / ("batch-" + std::to_string(count));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const fs::path path = folder / (std::to_string(i) + ".cer");
    if (!fs::exists(path)) {
      fs::create_directories(folder);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(certificates[i].data()),
                 static_cast<std::streamsize>(certificates[i].size()));
    }
    paths.push_back(path.string());
  }
  return paths;
}

// An empty platform folder in RunFolder(), flushed.
void EmptyPlatformFolder() {
  fs::remove_all(RunFolder());
  fs::create_directories(RunFolder());
  fs::permissions(RunFolder(), fs::perms::owner_all, fs::perm_options::replace);
  Flush(RunFolder());
}

bool HaveBatch(benchmark::State& state, std::size_t found) {
  if (found == static_cast<std::size_t>(state.range(0))) return true;
  state.SkipWithError("no store of that size in QLSIGN_BENCH_STORES; run bench/compare.sh");
  return false;
}

void BM_StoreAddBatch_Library(benchmark::State& state) {
  const std::vector<std::string> files = BatchFiles(state.range(0));
  if (!HaveBatch(state, files.size())) return;
  std::vector<std::string> add = {QLSIGN_BENCH_QLSIGN, "store", "add"};
  add.insert(add.end(), files.begin(), files.end());
  for (auto _ : state) {
    state.PauseTiming();
    EmptyPlatformFolder();
    state.ResumeTiming();
    if (!Run(add, RunFolder().string())) {
      state.SkipWithError("qlsign store add failed");
      return;
    }
  }
}

void BM_StoreAddBatch_Write(benchmark::State& state) {
  const std::vector<Bytes> certificates = BatchCertificates(state.range(0));
  if (!HaveBatch(state, certificates.size())) return;
  Bytes batch;
  for (const Bytes& der : certificates) batch.insert(batch.end(), der.begin(), der.end());
  const fs::path path = RunFolder() / "batch";
  for (auto _ : state) {
    state.PauseTiming();
    EmptyPlatformFolder();
    state.ResumeTiming();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written =
        file >= 0 &&
        ::write(file, batch.data(), batch.size()) == static_cast<ssize_t>(batch.size()) &&
        ::fsync(file) == 0;
    if (file >= 0) ::close(file);
    if (!written) {
      state.SkipWithError("write failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_StoreAddBatch_Library)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAddBatch_Write)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAdd_Library)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAdd_Start)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAdd_Append)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAdd_Nss)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
