// CSP_ImportEncryptionCart of a 2048-bit PKCS #12 file into the software provider, beside bare
// d2i_PKCS12 and PKCS12_parse of the same bytes in OpenSSL's default library context: the file of
// OpenSSL 3's default encryption (PBES2, AES-256) and its legacy twin (3DES, RC2). The provider
// gives a nameless new container the user's default container, so it is deleted between
// iterations outside the timing. bench/compare.sh points QLSIGN_BENCH_IMPORT at an empty
// platform folder for it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "QLSignCsp.h"
#include "fixture_files.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<unsigned char>;

const CSP_WCHAR kPassword[] = u"Test-1234";
const char kNarrowPassword[] = "Test-1234";

Bytes ReadPki(const std::string& name) {
  return qlsign::bench::ReadFixture("pki/" + name);
}

void UseImportFolder() {
  const char* folder = std::getenv("QLSIGN_BENCH_IMPORT");
  setenv("QLSIGN_PLATFORM_DIR", folder != nullptr ? folder : "/tmp/qlsign-bench-import", 1);
}

void DeleteDefaultContainer() {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

void BM_PfxImport_Library(benchmark::State& state, const char* file) {
  UseImportFolder();
  const Bytes pfx = ReadPki(file);
  const CSP_CStringW provider = CSP_CStringW_FromText(MS_ENHANCED_PROV_W);
  DeleteDefaultContainer();
  for (auto _ : state) {
    const int32_t imported = CSP_ImportEncryptionCart(pfx.data(), static_cast<int32_t>(pfx.size()),
                                                      kPassword, CSP_CStringW_Copy(provider));
    state.PauseTiming();
    DeleteDefaultContainer();
    state.ResumeTiming();
    if (imported != 1) {
      state.SkipWithError("nothing imported");
      break;
    }
  }
  CSP_CStringW_Release(provider);
}

// The legacy file's ciphers are in the legacy provider; loading it into the default context
// stops the default provider from loading on its own, so both are loaded, once.
void LoadLegacyIntoDefaultContext() {
  static const bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                             OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  (void)loaded;
}

void BM_PfxImport_OpenSsl(benchmark::State& state, const char* file) {
  LoadLegacyIntoDefaultContext();
  const Bytes pfx = ReadPki(file);
  for (auto _ : state) {
    const unsigned char* p = pfx.data();
    PKCS12* pkcs12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* authorities = nullptr;
    const bool parsed = pkcs12 != nullptr && PKCS12_parse(pkcs12, kNarrowPassword, &key,
                                                          &certificate, &authorities) == 1;
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(authorities, X509_free);
    PKCS12_free(pkcs12);
    if (!parsed) {
      state.SkipWithError("PKCS12_parse failed");
      break;
    }
  }
}

BENCHMARK_CAPTURE(BM_PfxImport_Library, aes, "brixholt-sign-anna.pfx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PfxImport_OpenSsl, aes, "brixholt-sign-anna.pfx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PfxImport_Library, legacy, "brixholt-sign-anna-legacy.pfx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PfxImport_OpenSsl, legacy, "brixholt-sign-anna-legacy.pfx")
    ->Unit(benchmark::kMillisecond);

}  // namespace
