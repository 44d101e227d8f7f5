// The container exports over a software provider with 1,000 key containers (bench_containers.h),
// beside the floor: read every container file whole and walk its certificate's DER to the fields
// the export decides by. The lookup's subject is held by the last container in the provider's
// order, so the whole scan runs; the deletion removes that container and the benchmark makes it
// anew outside the timing, and its floor adds one durable change (a small file written, flushed,
// renamed into place and its folder flushed). The containers are made by make_bench_containers;
// bench/compare.sh points QLSIGN_BENCH_CONTAINERS at them.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>

#include "QLSignCsp.h"
#include "bench_containers.h"
#include "der_walk.h"

namespace {

using qlsign::bench::Bytes;
using qlsign::bench::Enter;
using qlsign::bench::kBenchProvider;
using qlsign::bench::Skip;
using qlsign::bench::Wide;
using qlsign::bench::Widen;
using qlsign::platform::ScopedHCRYPTKEY;
using qlsign::platform::ScopedHCRYPTPROV;
using Span = std::span<const unsigned char>;

constexpr int32_t kSerialChars = 128;

std::string PlatformFolder(int64_t containers) {
  const char* folders = std::getenv("QLSIGN_BENCH_CONTAINERS");
  return std::string(folders != nullptr ? folders : "/tmp/qlsign-bench-containers") + "/" +
         std::to_string(containers);
}

std::string ContainersFolder(int64_t containers) {
  return PlatformFolder(containers) + "/providers/software/containers";
}

// Points the platform at the containers of that count; false when they have not been made.
bool UseContainers(benchmark::State& state) {
  const std::string folder = PlatformFolder(state.range(0));
  if (!std::ifstream(folder + "/containers.made")) {
    state.SkipWithError(("no containers at " + folder + "; run bench/compare.sh").c_str());
    return false;
  }
  setenv("QLSIGN_PLATFORM_DIR", folder.c_str(), 1);
  return true;
}

// ---- The floor -------------------------------------------------------------------------------

// The file `name` of the open folder, whole: open, size, read, close.
Bytes ReadWhole(int folder, const char* name) {
  Bytes bytes;
  const int file = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return bytes;
  struct stat status {};
  if (::fstat(file, &status) == 0) bytes.resize(static_cast<size_t>(status.st_size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  ::close(file);
  bytes.resize(filled);
  return bytes;
}

// Runs `step` with the bytes of every container file in the folder, in the folder's order.
template <class Step>
void ForEachContainerFile(const std::string& path, Step step) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return;
  constexpr std::string_view kSuffix = ".container";
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !name.ends_with(kSuffix)) continue;
    step(ReadWhole(::dirfd(folder), entry->d_name));
  }
  ::closedir(folder);
}

uint32_t LittleEndian32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The certificate kept with the container's signature key, else with its exchange key, by the
// container file's layout: magic, version, sized name, key count, then per key its spec, flags,
// sized key blob, sized certificate (and a sized public blob when sealed).
Span ContainerCertificate(const Bytes& file) {
  constexpr uint32_t kSealedFlag = 2;
  const unsigned char* p = file.data();
  const unsigned char* end = p + file.size();
  auto sized = [&](Span& out) {
    if (end - p < 4) return false;
    const uint32_t size = LittleEndian32(p);
    p += 4;
    if (static_cast<size_t>(end - p) < size) return false;
    out = Span(p, size);
    p += size;
    return true;
  };
  Span field;
  if (file.size() < 12 || (p += 8, !sized(field)) || end - p < 4) return {};
  const uint32_t keys = LittleEndian32(p);
  p += 4;
  Span exchange;
  for (uint32_t i = 0; i < keys && end - p >= 8; ++i) {
    const uint32_t spec = LittleEndian32(p);
    const uint32_t flags = LittleEndian32(p + 4);
    p += 8;
    Span certificate;
    if (!sized(field) || !sized(certificate)) return {};
    if ((flags & kSealedFlag) != 0 && !sized(field)) return {};
    if (spec == AT_SIGNATURE) return certificate;
    exchange = certificate;
  }
  return exchange;
}

struct CertificateFields {
  Span serial;   // the INTEGER's contents
  Span subject;  // the whole Name element
  unsigned char keyUsage = 0;
};

// The first key-usage byte, from the extensions element at `p`.
unsigned char KeyUsageByte(const unsigned char* p, const unsigned char* end) {
  static const unsigned char kKeyUsageOid[] = {0x06, 0x03, 0x55, 0x1D, 0x0F};
  long length = 0;
  if (!Enter(p, length, end) || !Enter(p, length, end)) return 0;
  const unsigned char* extensionsEnd = p + length;
  while (p < extensionsEnd) {
    const unsigned char* extension = p;
    if (!Enter(extension, length, extensionsEnd)) return 0;
    const unsigned char* next = extension + length;
    if (next - extension > 5 && std::equal(kKeyUsageOid, kKeyUsageOid + 5, extension)) {
      const unsigned char* value = extension + 5;
      if (*value == 0x01) Skip(value, next);  // critical
      if (Enter(value, length, next) && Enter(value, length, next) && length >= 2) {
        return value[1];  // after the count of unused bits
      }
      return 0;
    }
    p = next;
  }
  return 0;
}

// Serial, subject and key-usage byte of a certificate, by walking its DER.
bool WalkCertificate(Span der, CertificateFields& fields) {
  const unsigned char* p = der.data();
  const unsigned char* end = p + der.size();
  long length = 0;
  if (!Enter(p, length, end) || !Enter(p, length, end)) return false;
  const unsigned char* tbsEnd = p + length;
  if (p < tbsEnd && *p == 0xA0 && !Skip(p, tbsEnd)) return false;  // version
  const unsigned char* serial = p;
  if (!Enter(serial, length, tbsEnd)) return false;
  fields.serial = Span(serial, static_cast<size_t>(length));
  p = serial + length;
  if (!Skip(p, tbsEnd) || !Skip(p, tbsEnd) || !Skip(p, tbsEnd)) return false;  // alg, issuer, time
  const unsigned char* subject = p;
  if (!Skip(p, tbsEnd)) return false;
  fields.subject = Span(subject, static_cast<size_t>(p - subject));
  if (!Skip(p, tbsEnd)) return false;  // subject public key info
  fields.keyUsage = p < tbsEnd && *p == 0xA3 ? KeyUsageByte(p, tbsEnd) : 0;
  return true;
}

bool Same(Span a, Span b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The serial text of the exchange certificate with that subject, as the export writes it; every
// file is read and walked (the export's order puts the match last).
int ScanForSubject(const std::string& folder, const Bytes& subject, CSP_WCHAR* serialOut) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int written = -1;
  ForEachContainerFile(folder, [&](const Bytes& file) {
    CertificateFields fields;
    if (!WalkCertificate(ContainerCertificate(file), fields)) return;
    if ((fields.keyUsage & 0x30) == 0 || !Same(fields.subject, subject)) return;
    written = 0;
    for (const unsigned char byte : fields.serial) {
      serialOut[written++] = static_cast<CSP_WCHAR>(kDigits[byte >> 4]);
      serialOut[written++] = static_cast<CSP_WCHAR>(kDigits[byte & 0xF]);
    }
    serialOut[written] = 0;
  });
  return written;
}

// How many containers carry that serial (its DER contents).
int CountSerial(const std::string& folder, const Bytes& serial) {
  int found = 0;
  ForEachContainerFile(folder, [&](const Bytes& file) {
    CertificateFields fields;
    if (WalkCertificate(ContainerCertificate(file), fields) && Same(fields.serial, serial)) ++found;
  });
  return found;
}

// One change made durable: a small file written and flushed, renamed into place, folder flushed.
bool DurableChange(const std::string& folder) {
  static const unsigned char kChange[64] = {1};
  const std::string temporary = folder + "/.floor-change.tmp";
  const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return false;
  bool done = ::write(file, kChange, sizeof kChange) == sizeof kChange && ::fsync(file) == 0;
  done = ::close(file) == 0 && done;
  done = done && ::rename(temporary.c_str(), (folder + "/floor-change").c_str()) == 0;
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  done = done && directory >= 0 && ::fsync(directory) == 0;
  if (directory >= 0) ::close(directory);
  return done;
}

Bytes SerialBytes(long i) {
  const long serial = qlsign::bench::SerialNumber(i);
  return {static_cast<unsigned char>(serial >> 16), static_cast<unsigned char>(serial >> 8),
          static_cast<unsigned char>(serial)};
}

// ---- The benchmarks --------------------------------------------------------------------------

std::string LastHolder(benchmark::State& state) {
  return qlsign::bench::HolderName(state.range(0));
}

const std::string kNobody = "Nobody";

void LookupLibrary(benchmark::State& state, const std::string& holder, int32_t expected) {
  if (!UseContainers(state)) return;
  const Wide subject = Widen(qlsign::bench::SubjectText(holder));
  CSP_WCHAR serial[kSerialChars];
  for (auto _ : state) {
    if (CSP_GetCertSerialBySubject(kBenchProvider, subject.c_str(), serial, kSerialChars) !=
        expected) {
      state.SkipWithError("unexpected lookup result");
      break;
    }
  }
}

void LookupFloor(benchmark::State& state, const std::string& holder, int expected) {
  if (!UseContainers(state)) return;
  const std::string folder = ContainersFolder(state.range(0));
  const Bytes subject = qlsign::bench::SubjectDer(holder);
  CSP_WCHAR serial[kSerialChars];
  for (auto _ : state) {
    if (ScanForSubject(folder, subject, serial) != expected) {
      state.SkipWithError("unexpected scan result");
      break;
    }
  }
}

void BM_Lookup_Library(benchmark::State& state) {
  LookupLibrary(state, LastHolder(state), 6);
}
void BM_Lookup_Floor(benchmark::State& state) {
  LookupFloor(state, LastHolder(state), 6);
}
void BM_LookupMiss_Library(benchmark::State& state) {
  LookupLibrary(state, kNobody, -1);
}
void BM_LookupMiss_Floor(benchmark::State& state) {
  LookupFloor(state, kNobody, -1);
}

// What a container holds, read through the platform, to make it anew after its deletion.
struct ContainerCopy {
  Bytes blob;
  Bytes certificate;
};

bool CopyContainer(const Wide& name, ContainerCopy& copy) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, name.c_str(), kBenchProvider, PROV_RSA_FULL, 0)) {
    return false;
  }
  const ScopedHCRYPTPROV providerOwner(provider);
  HCRYPTKEY key = 0;
  if (!CryptGetUserKey(provider, AT_KEYEXCHANGE, &key)) return false;
  const ScopedHCRYPTKEY keyOwner(key);
  DWORD size = 0;
  if (!CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size)) return false;
  copy.blob.resize(size);
  if (!CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, copy.blob.data(), &size)) return false;
  copy.blob.resize(size);
  size = 0;
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0)) return false;
  copy.certificate.resize(size);
  if (!CryptGetKeyParam(key, KP_CERTIFICATE, copy.certificate.data(), &size, 0)) return false;
  copy.certificate.resize(size);
  return true;
}

bool ContainerExists(const Wide& name) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, name.c_str(), kBenchProvider, PROV_RSA_FULL, 0)) {
    return false;
  }
  CryptReleaseContext(provider, 0);
  return true;
}

void BM_Delete_Library(benchmark::State& state) {
  if (!UseContainers(state)) return;
  const Wide last = Widen(qlsign::bench::ContainerName(state.range(0)));
  ContainerCopy copy;
  if (!CopyContainer(last, copy)) {
    state.SkipWithError("the last container is missing; remove the folder and run compare.sh");
    return;
  }
  const Wide serialText = Widen(qlsign::bench::SerialText(state.range(0)));
  const CSP_CStringW serial = CSP_CStringW_FromText(serialText.c_str());
  const CSP_CStringW provider = CSP_CStringW_FromText(kBenchProvider);
  for (auto _ : state) {
    if (CSP_DellSignCart(CSP_CStringW_Copy(serial), CSP_CStringW_Copy(provider)) != 1) {
      state.SkipWithError("the provider was not opened");
      break;
    }
    state.PauseTiming();
    const bool deleted = !ContainerExists(last);
    const bool remade = qlsign::bench::MakeContainer(last, copy.blob, copy.certificate);
    state.ResumeTiming();
    if (!deleted || !remade) {
      state.SkipWithError(deleted ? "the container was not made anew" : "nothing deleted");
      break;
    }
  }
  CSP_CStringW_Release(serial);
  CSP_CStringW_Release(provider);
}

void BM_Delete_Floor(benchmark::State& state) {
  if (!UseContainers(state)) return;
  const std::string folder = ContainersFolder(state.range(0));
  const std::string platformFolder = PlatformFolder(state.range(0));
  const Bytes serial = SerialBytes(state.range(0));
  for (auto _ : state) {
    if (CountSerial(folder, serial) != 1 || !DurableChange(platformFolder)) {
      state.SkipWithError("scan or change failed");
      break;
    }
  }
}

// The durable change of the deletion floor alone.
void BM_DurableChange_Floor(benchmark::State& state) {
  if (!UseContainers(state)) return;
  const std::string platformFolder = PlatformFolder(state.range(0));
  for (auto _ : state) {
    if (!DurableChange(platformFolder)) {
      state.SkipWithError("change failed");
      break;
    }
  }
}

BENCHMARK(BM_Lookup_Library)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Floor)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupMiss_Library)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupMiss_Floor)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete_Library)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete_Floor)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableChange_Floor)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
