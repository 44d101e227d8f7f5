// The discovery exports over stores of 1,000 and 10,000 certificates, beside two baselines over
// the same certificates: the floor (read the bytes, walk each certificate's DER by hand to the
// serial, both common names and the key-usage byte, no decoder and no allocation per certificate)
// and the naive loop (d2i_X509 per certificate). The lookups
// by serial text and by subject look for the last certificate, so they walk the whole store.
// The stores are made by make_bench_store; bench/compare.sh points QLSIGN_BENCH_STORES at them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "QLSignCsp.h"
#include "der_walk.h"

namespace {

using qlsign::bench::Enter;
using qlsign::bench::Skip;
using Bytes = std::vector<unsigned char>;

// The folder of one store is named after its certificate count: 1000 gives
// /tmp/qlsign-bench-stores/1000 when QLSIGN_BENCH_STORES is not set.
std::string StoreFolder(int64_t certificates) {
  const char* stores = std::getenv("QLSIGN_BENCH_STORES");
  return std::string(stores != nullptr ? stores : "/tmp/qlsign-bench-stores") + "/" +
         std::to_string(certificates);
}

// Points the platform at the store of that size; false when it has not been made.
bool UseStore(benchmark::State& state) {
  const std::string folder = StoreFolder(state.range(0));
  // make_bench_store writes this marker after the certificates and the store itself, so it is the
  // file to test for, not the store.
  if (!std::ifstream(folder + "/store.made")) {
    state.SkipWithError(("no store at " + folder + "; run bench/compare.sh").c_str());
    return false;
  }
  setenv("QLSIGN_PLATFORM_DIR", folder.c_str(), 1);
  return true;
}

// The store's certificates as they lie on disk, read as a store opening reads: open, size, one
// read, close.
Bytes ReadCertificates(benchmark::State& state) {
  Bytes bytes;
  const std::string path = StoreFolder(state.range(0)) + "/certificates.der";
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// The CN value of a Name at `p` (the last one), by walking its RDNs.
size_t CommonNameLength(const unsigned char* p, const unsigned char* end) {
  // The whole encoded OBJECT IDENTIFIER, with tag and length, so it can be compared directly with
  // the bytes at the start of an attribute; the value then begins 5 bytes further on.
  static const unsigned char kCommonNameOid[] = {0x06, 0x03, 0x55, 0x04, 0x03};
  size_t found = 0;
  long length = 0;
  while (p < end) {
    const unsigned char* rdn = p;
    if (!Enter(rdn, length, end)) break;
    const unsigned char* rdnEnd = rdn + length;
    const unsigned char* attribute = rdn;
    // Enters the first attribute of the RDN only; the step to `rdnEnd` below passes over any
    // others.
    if (!Enter(attribute, length, rdnEnd)) break;
    if (std::equal(kCommonNameOid, kCommonNameOid + 5, attribute)) {
      const unsigned char* value = attribute + 5;
      long valueLength = 0;
      if (Enter(value, valueLength, rdnEnd)) found = static_cast<size_t>(valueLength);
    }
    p = rdnEnd;
  }
  return found;
}

// Serial length, both common names and the key-usage byte of one certificate, by walking DER.
size_t FloorWalk(const unsigned char*& p, const unsigned char* end) {
  long length = 0;
  const unsigned char* certificate = p;
  if (!Enter(certificate, length, end)) return 0;
  // Moves the caller's pointer to the next certificate before the inside is parsed, so that an
  // early return below does not stop the walk over the store.
  p = certificate + length;
  const unsigned char* tbs = certificate;
  if (!Enter(tbs, length, p)) return 0;
  const unsigned char* tbsEnd = tbs + length;
  // The version is an optional field with its own tag, left out of v1 certificates, so it is
  // skipped only when present. From here on the fields follow in the fixed order of a
  // TBSCertificate.
  if (*tbs == 0xA0 && !Skip(tbs, tbsEnd)) return 0;  // version
  // Entering moves the pointer into the field, so a copy is entered for the length and `tbs`
  // itself then skips the field whole. Issuer and subject are handled the same way.
  const unsigned char* serial = tbs;
  long serialLength = 0;
  Enter(serial, serialLength, tbsEnd);
  Skip(tbs, tbsEnd);  // serial
  Skip(tbs, tbsEnd);  // signature algorithm
  const unsigned char* issuer = tbs;
  Enter(issuer, length, tbsEnd);
  const size_t issuerName = CommonNameLength(issuer, issuer + length);
  Skip(tbs, tbsEnd);  // issuer
  Skip(tbs, tbsEnd);  // validity
  const unsigned char* subject = tbs;
  Enter(subject, length, tbsEnd);
  const size_t subjectName = CommonNameLength(subject, subject + length);
  Skip(tbs, tbsEnd);  // subject
  Skip(tbs, tbsEnd);  // subject public key info
  unsigned char keyUsage = 0;
  if (tbs < tbsEnd && *tbs == 0xA3) {
    static const unsigned char kKeyUsageOid[] = {0x06, 0x03, 0x55, 0x1D, 0x0F};
    const unsigned char* extensions = tbs;
    // Two levels lie above the single extensions: the explicit [3] tag, then the SEQUENCE. After
    // the second call `length` is that of the SEQUENCE, which bounds the loop.
    Enter(extensions, length, tbsEnd);
    Enter(extensions, length, tbsEnd);
    const unsigned char* extensionsEnd = extensions + length;
    while (extensions < extensionsEnd) {
      const unsigned char* extension = extensions;
      Enter(extension, length, extensionsEnd);
      const unsigned char* next = extension + length;
      if (std::equal(kKeyUsageOid, kKeyUsageOid + 5, extension)) {
        const unsigned char* value = extension + 5;
        // DER leaves out a BOOLEAN that has its default, false, so this field is there only for a
        // critical extension.
        if (*value == 0x01) Skip(value, next);  // critical
        Enter(value, length, next);             // OCTET STRING
        Enter(value, length, next);             // BIT STRING: unused bits, then the bits
        // value[0] is the count of unused bits and value[1] the first byte of flags, so two bytes
        // are needed. digitalSignature alone gives 0x80, with keyEncipherment 0xA0.
        if (length >= 2) keyUsage = value[1];
      }
      extensions = next;
    }
  }
  // Adding everything up makes each value count in the result. Certificate 1 of a made store gives
  // 1 for the serial, 21 for "Brixholt Test Root CA", 8 for "Holder 1" and 128 for the key usage:
  // 158.
  return static_cast<size_t>(serialLength) + issuerName + subjectName + keyUsage;
}

void BM_StoreWalk_Floor(benchmark::State& state) {
  for (auto _ : state) {
    const Bytes all = ReadCertificates(state);
    size_t sum = 0;
    // There is no increment here because FloorWalk takes `p` by reference and advances it.
    for (const unsigned char* p = all.data(); p < all.data() + all.size();) {
      sum += FloorWalk(p, all.data() + all.size());
    }
    // Without a visible use of the sum the compiler could drop the whole walk.
    benchmark::DoNotOptimize(sum);
  }
}

void BM_StoreWalk_Naive(benchmark::State& state) {
  for (auto _ : state) {
    const Bytes all = ReadCertificates(state);
    size_t sum = 0;
    for (const unsigned char* p = all.data(); p < all.data() + all.size();) {
      // d2i_X509 moves `p` past the certificate it decoded. On failure there is no next position
      // to go on from, so the loop ends.
      X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(all.data() + all.size() - p));
      if (certificate == nullptr) break;
      char name[260];
      // This length leaves out DER's leading zero byte: serial number 128 adds 1 here but 2 in
      // FloorWalk, so the two sums need not be equal.
      sum += static_cast<size_t>(ASN1_STRING_length(X509_get_serialNumber(certificate)));
      sum += static_cast<size_t>(X509_NAME_get_text_by_NID(X509_get_subject_name(certificate),
                                                           NID_commonName, name, sizeof name));
      sum += static_cast<size_t>(X509_NAME_get_text_by_NID(X509_get_issuer_name(certificate),
                                                           NID_commonName, name, sizeof name));
      sum += X509_get_key_usage(certificate);
      X509_free(certificate);
    }
    benchmark::DoNotOptimize(sum);
  }
}

const CSP_WCHAR kLastIssuerPattern[] = {'O', 'S', 'M', 'K', 0};

void BM_SelectFirst_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  CSP_WCHAR serial[128];
  for (auto _ : state) {
    if (CSP_SelectFirstCertForIssuer(kLastIssuerPattern, serial, 128) == nullptr) {
      state.SkipWithError("nothing selected");
      // SkipWithError does not leave the loop by itself, so the benchmark has to break out of it.
      break;
    }
  }
}

void BM_Count_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  for (auto _ : state) {
    // A null pattern is expected to count every certificate, so the result must equal the store's
    // size exactly.
    if (CSP_GetCertCountForIssuerFromMy(nullptr) != state.range(0)) {
      state.SkipWithError("wrong count");
      break;
    }
  }
}

void BM_List_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  // The export is given no buffer size, so the room must suffice beforehand: 390 characters per
  // certificate and one more, 390,001 for 1,000 certificates. It is allocated outside the timed
  // loop.
  std::vector<CSP_WCHAR> list(390 * static_cast<size_t>(state.range(0)) + 1);
  for (auto _ : state) {
    if (CSP_GetMyCertList(nullptr, list.data()) == nullptr) {
      state.SkipWithError("nothing listed");
      break;
    }
  }
}

// The serial text of the last certificate of the store (serial number N): its DER INTEGER's
// bytes in uppercase hex, with the leading zero byte that a high bit calls for.
std::basic_string<CSP_WCHAR> LastSerialText(int64_t certificates) {
  std::string bytes;
  // Takes the lowest byte first and inserts it in front, which leaves the bytes in big-endian
  // order: 1000 becomes 03 E8 and the text "03E8".
  for (int64_t rest = certificates; rest > 0; rest >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
  }
  // A set high bit would make the INTEGER negative, so 128 becomes "0080". Zero leaves no bytes in
  // the loop and gets its single one here, "00".
  if (bytes.empty() || (static_cast<unsigned char>(bytes.front()) & 0x80) != 0) {
    bytes.insert(bytes.begin(), '\0');
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::basic_string<CSP_WCHAR> text;
  for (const char byte : bytes) {
    // The cast comes before the shift because char may be signed, and a byte such as E8 would then
    // give a negative index.
    text.push_back(static_cast<CSP_WCHAR>(kDigits[static_cast<unsigned char>(byte) >> 4]));
    text.push_back(static_cast<CSP_WCHAR>(kDigits[byte & 0xF]));
  }
  return text;
}

// Must agree with the subject that make_bench_store builds, in the order C, O, CN. It serves as
// search text for the exchange certificate and as the expected length of the subject lookup.
std::basic_string<CSP_WCHAR> LastSubjectText(int64_t certificates) {
  const std::string text = "C=DE, O=Bench Holders, CN=Holder " + std::to_string(certificates);
  // Widens character by character, which is enough because the text is pure ASCII.
  return std::basic_string<CSP_WCHAR>(text.begin(), text.end());
}

constexpr int32_t kCertificateRoom = 4096;

void BM_CertBySerial_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  const auto serial = LastSerialText(state.range(0));
  std::vector<uint8_t> certificate(kCertificateRoom);
  for (auto _ : state) {
    const int32_t length =
        CSP_GetUserCertBySerialNum(serial.c_str(), certificate.data(), kCertificateRoom);
    // A result that reaches the room counts as a failure too, since a full buffer cannot be told
    // from a cut certificate.
    if (length < 1 || length >= kCertificateRoom) {
      state.SkipWithError("the certificate was not found whole");
      break;
    }
  }
}

void BM_SubjectBySerial_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  const auto serial = LastSerialText(state.range(0));
  const auto expected = LastSubjectText(state.range(0));
  CSP_WCHAR subject[512];
  for (auto _ : state) {
    // Compares the length only, without a terminator: 37 for the store of 1,000, whose last
    // subject ends in "Holder 1000".
    if (CSP_GetUserCertSubject(serial.c_str(), subject, 512) !=
        static_cast<int32_t>(expected.size())) {
      state.SkipWithError("the subject was not found");
      break;
    }
  }
}

void BM_ExchangeCert_Library(benchmark::State& state) {
  if (!UseStore(state)) return;
  const auto subject = LastSubjectText(state.range(0));
  std::vector<uint8_t> certificate(kCertificateRoom);
  for (auto _ : state) {
    const int32_t length =
        CSP_GetUserExchangeCertBySubject(subject.c_str(), certificate.data(), kCertificateRoom);
    if (length < 1 || length >= kCertificateRoom) {
      state.SkipWithError("the exchange certificate was not found whole");
      break;
    }
  }
}

// The argument is both the store's folder name and the count that the benchmarks expect, so a new
// size here needs a store made with that N in a folder of that name.
BENCHMARK(BM_StoreWalk_Floor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWalk_Naive)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectFirst_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CertBySerial_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubjectBySerial_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeCert_Library)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
