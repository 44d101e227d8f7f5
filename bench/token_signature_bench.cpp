// Signing through a token of the platform, after its PIN was given once, beside signing through
// the software provider, with the signature exports (PKCS #7 and bare), RSA-2048, over 1 KiB.
// Both signers' certificates are in the personal store of one throw-away platform folder with
// their key provider info: brixholt-sign-anna's key in a container of the software provider,
// brixholt-xchg-anna's key imported into a container of the token. The PIN is handed to the
// token's container once with CryptSetProvParam(PP_SIGNATURE_PIN), as CSP_VerifyCertPin does, so
// every call after it signs without a prompt. bench/compare.sh prints token / software.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "QLSignCsp.h"
#include "bench_containers.h"
#include "cryptoapi/administration.h"
#include "fixture_files.h"
#include "openssl_baseline.h"

namespace {

using qlsign::bench::AddToPersonalStore;
using qlsign::bench::Bytes;
using qlsign::bench::Pattern;
using qlsign::bench::ReadFixture;
using qlsign::bench::Wide;
using qlsign::bench::Widen;

constexpr size_t kSignatureLength = 256;  // RSA-2048
constexpr char kPin[] = "bench-pin";
constexpr char kAdminPin[] = "bench-admin-pin";
const Wide kToken = Widen("Bench Token");
const Wide kSoftwareContainer = Widen("bench-software-signer");
const Wide kTokenContainer = Widen("bench-token-signer");
// The certificates' serial texts: brixholt-sign-anna's DER INTEGER has a leading zero byte.
const Wide kSoftwareSerial = Widen("008F3A5C7E91B2D4F6");
const Wide kTokenSerial = Widen("05");

// The one place that makes the token, so that a change of the administration call is one line.
bool AddToken() {
  return QLSignAddTokenProvider(kToken.c_str(), PROV_RSA_FULL, kPin, kAdminPin) != FALSE;
}

class Signers {
 public:
  Signers() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    setenv("QLSIGN_PLATFORM_DIR", folder_.c_str(), 1);
    const Bytes software = ReadFixture("pki/brixholt-sign-anna.cer");
    const Bytes token = ReadFixture("pki/brixholt-xchg-anna.cer");
    ready_ = qlsign::bench::MakeContainer(
                 kSoftwareContainer, ReadFixture("containers/brixholt-sign-anna.keyx.private.blob"),
                 software) &&
             AddToPersonalStore(software, kSoftwareContainer, qlsign::bench::kBenchProvider) &&
             AddToken() &&
             MakeTokenContainer(ReadFixture("containers/brixholt-xchg-anna.keyx.private.blob")) &&
             AddToPersonalStore(token, kTokenContainer, kToken) && MakeDefaultContainer();
  }
  ~Signers() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Signers(const Signers&) = delete;
  Signers& operator=(const Signers&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

 private:
  // The token's container with the key, and the PIN given for the rest of the run.
  static bool MakeTokenContainer(const Bytes& blob) {
    HCRYPTPROV provider = 0;
    if (blob.empty() || !CryptAcquireContextW(&provider, kTokenContainer.c_str(), kToken.c_str(),
                                              PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT)) {
      return false;
    }
    const qlsign::platform::ScopedHCRYPTPROV owner(provider);
    HCRYPTKEY key = 0;
    if (!CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key)) {
      return false;
    }
    const qlsign::platform::ScopedHCRYPTKEY key_owner(key);
    return CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0) !=
           FALSE;
  }

  // The user's default key container, as the first lookup in any user profile makes it.
  static bool MakeDefaultContainer() {
    uint8_t probe = 0;
    return CSP_GetUserCertBySerialNum(kSoftwareSerial.c_str(), &probe, 1) > 0;
  }

  std::filesystem::path folder_;
  bool ready_ = false;
};

bool Prepare(benchmark::State& state, Bytes& data) {
  static const Signers signers;
  if (!signers.ready()) {
    state.SkipWithError("the signers' containers, token or store entries could not be made");
    return false;
  }
  data = Pattern(static_cast<size_t>(state.range(0)));
  return true;
}

void SignPkcs7(benchmark::State& state, const Wide& serial) {
  Bytes data;
  if (!Prepare(state, data)) return;
  Bytes message(data.size() + 8192);
  for (auto _ : state) {
    const int32_t written =
        CSP_SignPKCS7ForSerialNum(serial.c_str(), data.data(), static_cast<int32_t>(data.size()),
                                  message.data(), static_cast<int32_t>(message.size()));
    if (written < 1 || written >= static_cast<int32_t>(message.size())) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BareSign(benchmark::State& state, const Wide& serial) {
  Bytes data;
  if (!Prepare(state, data)) return;
  uint8_t signature[kSignatureLength];
  for (auto _ : state) {
    if (CSP_BareSignData(serial.c_str(), data.data(), static_cast<int32_t>(data.size()), signature,
                         kSignatureLength) != kSignatureLength) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_TokenSignPkcs7_Token(benchmark::State& state) {
  SignPkcs7(state, kTokenSerial);
}
void BM_TokenSignPkcs7_Software(benchmark::State& state) {
  SignPkcs7(state, kSoftwareSerial);
}
void BM_TokenBareSign_Token(benchmark::State& state) {
  BareSign(state, kTokenSerial);
}
void BM_TokenBareSign_Software(benchmark::State& state) {
  BareSign(state, kSoftwareSerial);
}

BENCHMARK(BM_TokenSignPkcs7_Token)->Arg(1024);
BENCHMARK(BM_TokenSignPkcs7_Software)->Arg(1024);
BENCHMARK(BM_TokenBareSign_Token)->Arg(1024);
BENCHMARK(BM_TokenBareSign_Software)->Arg(1024);

}  // namespace
