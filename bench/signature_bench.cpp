// The signature exports beside bare OpenSSL doing the same work, RSA-2048 (the fixture PKI's
// brixholt-sign-anna), over 1 KiB and 1 MiB of data:
//   PKCS #7 signing: the export beside one PKCS7_sign (SHA-1, no attributes, the signer's
//     certificate attached, PKCS7_BINARY) and i2d_PKCS7, with the key and certificate loaded once;
//   PKCS #7 verification: the export beside d2i_PKCS7, PKCS7_verify without a chain
//     (PKCS7_NOVERIFY) and the comparison of the content, over two messages in turn;
//   bare signing: the export beside EVP_DigestSign with the key built from its components for each
//     call (EVP_PKEY_fromdata), as a provider that keeps a key blob must;
//   bare verification: the export beside a verification from the certificate's DER, its public key
//     walked out of the DER and built with EVP_PKEY_fromdata.
// The key sits in a container of the software provider and its certificate in the personal store
// with its key provider info, in a platform folder of the run's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "QLSignCsp.h"
#include "bench_containers.h"
#include "der_walk.h"
#include "fixture_files.h"
#include "openssl_baseline.h"

namespace {

using qlsign::bench::Bytes;
using qlsign::bench::Enter;
using qlsign::bench::Pattern;
using qlsign::bench::ReadFixture;
using qlsign::bench::Skip;
using qlsign::bench::Wide;
using qlsign::bench::Widen;

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const noexcept { Free(p); }
};
template <class T, void (*Free)(T*)>
using OsslPtr = std::unique_ptr<T, Freer<T, Free>>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;
using BignumPtr = OsslPtr<BIGNUM, BN_free>;
using EvpMdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpMdPtr = OsslPtr<EVP_MD, EVP_MD_free>;
using EvpPkeyCtxPtr = OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using ParamBuildPtr = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamsPtr = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;
using Pkcs7Ptr = OsslPtr<PKCS7, PKCS7_free>;
using X509Ptr = OsslPtr<X509, X509_free>;

constexpr size_t kSignatureLength = 256;  // RSA-2048
// The fixture certificate's serial text: its DER INTEGER has a leading zero byte.
const Wide kSerial = Widen("008F3A5C7E91B2D4F6");

// The signer for the whole run: its container and store entry in a throw-away platform folder,
// and the same key and certificate loaded into OpenSSL for the baselines.
class Signer {
 public:
  Signer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    setenv("QLSIGN_PLATFORM_DIR", folder_.c_str(), 1);
    certificate_ = ReadFixture("pki/brixholt-sign-anna.cer");
    const Bytes blob = ReadFixture("containers/brixholt-sign-anna.keyx.private.blob");
    ready_ = !certificate_.empty() && !blob.empty() &&
             qlsign::bench::MakeContainer(kContainer, blob, certificate_) &&
             qlsign::bench::AddToPersonalStore(certificate_, kContainer,
                                               qlsign::bench::kBenchProvider) &&
             MakeDefaultContainer() && LoadIntoOpenSsl();
  }
  ~Signer() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const Bytes& certificate() const { return certificate_; }
  [[nodiscard]] X509* x509() const { return x509_.get(); }
  [[nodiscard]] EVP_PKEY* key() const { return key_.get(); }
  [[nodiscard]] const OSSL_PARAM* keyComponents() const { return components_.get(); }
  [[nodiscard]] const EVP_MD* sha1() const { return sha1_.get(); }

 private:
  inline static const Wide kContainer = Widen("bench-signer");

  // The user's default key container, which bare verification opens: a lookup makes it, as the
  // first lookup or PKCS #7 signing in any user profile does.
  static bool MakeDefaultContainer() {
    uint8_t probe = 0;
    return CSP_GetUserCertBySerialNum(kSerial.c_str(), &probe, 1) > 0;
  }

  bool LoadIntoOpenSsl() {
    const unsigned char* der = certificate_.data();
    x509_.reset(d2i_X509(nullptr, &der, static_cast<long>(certificate_.size())));
    const Bytes pem = ReadFixture("pki/brixholt-sign-anna.key");
    const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    OSSL_PARAM* components = nullptr;
    if (key_ == nullptr || EVP_PKEY_todata(key_.get(), EVP_PKEY_KEYPAIR, &components) != 1) {
      return false;
    }
    components_.reset(components);
    sha1_.reset(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    return x509_ != nullptr && sha1_ != nullptr;
  }

  std::filesystem::path folder_;
  Bytes certificate_;
  X509Ptr x509_;
  EvpPkeyPtr key_;
  ParamsPtr components_;
  EvpMdPtr sha1_;
  bool ready_ = false;
};

const Signer& TheSigner() {
  static const Signer signer;
  return signer;
}

// The signer and the data of the benchmark's size; false when the signer could not be set up.
bool Prepare(benchmark::State& state, Bytes& data) {
  if (!TheSigner().ready()) {
    state.SkipWithError("the signer's container or store entry could not be made");
    return false;
  }
  data = Pattern(static_cast<size_t>(state.range(0)));
  return true;
}

int32_t SignThroughExport(const Bytes& data, Bytes& message) {
  return CSP_SignPKCS7ForSerialNum(kSerial.c_str(), data.data(), static_cast<int32_t>(data.size()),
                                   message.data(), static_cast<int32_t>(message.size()));
}

// Room for the data, the certificate and the message's structure.
Bytes MessageBuffer(const Bytes& data) {
  return Bytes(data.size() + 8192);
}

// ---- PKCS #7 signing ---------------------------------------------------------------------------

void BM_SignPkcs7_Library(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  Bytes message = MessageBuffer(data);
  for (auto _ : state) {
    const int32_t written = SignThroughExport(data, message);
    if (written < 1 || written >= static_cast<int32_t>(message.size())) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One PKCS7_sign as it signs with a chosen digest: partial, the signer added, then final.
int SignWithOpenSsl(const Signer& signer, const Bytes& data, Bytes& message) {
  constexpr int kFlags = PKCS7_NOATTR | PKCS7_BINARY;
  const Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kFlags | PKCS7_PARTIAL));
  const BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  if (p7 == nullptr || in == nullptr ||
      PKCS7_sign_add_signer(p7.get(), signer.x509(), signer.key(), signer.sha1(), kFlags) ==
          nullptr ||
      PKCS7_final(p7.get(), in.get(), kFlags) != 1) {
    return -1;
  }
  unsigned char* out = message.data();
  return i2d_PKCS7(p7.get(), &out);
}

void BM_SignPkcs7_OpenSsl(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  Bytes message = MessageBuffer(data);
  for (auto _ : state) {
    if (SignWithOpenSsl(TheSigner(), data, message) < 1) {
      state.SkipWithError("OpenSSL did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- PKCS #7 verification ----------------------------------------------------------------------

// The export's message over `data`, for both verifications; empty when it could not sign.
Bytes MessageOver(const Bytes& data) {
  Bytes message = MessageBuffer(data);
  const int32_t written = SignThroughExport(data, message);
  message.resize(written > 0 && written < static_cast<int32_t>(message.size())
                     ? static_cast<size_t>(written)
                     : 0);
  return message;
}

// Two documents of the benchmark's size and their messages, verified in turn. The platform
// remembers the last message it verified, for the second of the two calls that one verification
// makes; taking two messages in turn keeps each export call a first verification, as an
// application's calls over different documents are.
struct TwoMessages {
  Bytes data[2];
  Bytes message[2];

  explicit TwoMessages(const Bytes& first) : data{first, first} {
    data[1][0] ^= 0xFF;
    message[0] = MessageOver(data[0]);
    message[1] = MessageOver(data[1]);
  }
};

void BM_VerifyPkcs7_Library(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  const TwoMessages two(data);
  size_t turn = 0;
  for (auto _ : state) {
    const Bytes& expected = two.data[turn];
    const Bytes& message = two.message[turn];
    turn ^= 1;
    if (CSP_CSPVerifySignPKCS7(expected.data(), static_cast<int32_t>(expected.size()),
                               message.data(), static_cast<int32_t>(message.size())) != 1) {
      state.SkipWithError("the export did not verify");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

bool VerifyWithOpenSsl(const Bytes& message, const Bytes& expected) {
  const unsigned char* der = message.data();
  const Pkcs7Ptr p7(d2i_PKCS7(nullptr, &der, static_cast<long>(message.size())));
  const BioPtr content(BIO_new(BIO_s_mem()));
  if (p7 == nullptr || content == nullptr ||
      PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, content.get(),
                   PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    return false;
  }
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(content.get(), &bytes);
  return static_cast<size_t>(length) == expected.size() &&
         std::memcmp(bytes, expected.data(), expected.size()) == 0;
}

void BM_VerifyPkcs7_OpenSsl(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  const TwoMessages two(data);
  size_t turn = 0;
  for (auto _ : state) {
    const bool verified = VerifyWithOpenSsl(two.message[turn], two.data[turn]);
    turn ^= 1;
    if (!verified) {
      state.SkipWithError("OpenSSL did not verify");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- Other programs' messages -----------------------------------------------------------------

// The DER of `message` as OpenSSL re-encodes it; empty when OpenSSL cannot read it.
Bytes DerFormOf(const Bytes& message) {
  const unsigned char* cursor = message.data();
  const Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(message.size())));
  if (p7 == nullptr) return {};
  Bytes der(static_cast<size_t>(i2d_PKCS7(p7.get(), nullptr)));
  unsigned char* out = der.data();
  i2d_PKCS7(p7.get(), &out);
  return der;
}

// Pairs of committed messages over "1234567890", verified in turn (as TwoMessages, so that no
// call is a repeat): SHA-256 with signed attributes; NSS's BER; and the same NSS messages in DER.
struct PeerPair {
  Bytes message[2];
};

PeerPair PeerMessages(int64_t kind) {
  PeerPair pair;
  const char* files[2][2] = {
      {"peers/openssl-sha256-attributes.p7s", "peers/certtool-sha256-time.p7s"},
      {"peers/nss-sha256.p7s", "peers/nss-sha256-attributes.p7s"},
  };
  for (int i = 0; i < 2; ++i) {
    pair.message[i] = ReadFixture(files[kind == 0 ? 0 : 1][i]);
    if (kind == 2) pair.message[i] = DerFormOf(pair.message[i]);
  }
  return pair;
}

const char* PeerLabel(int64_t kind) {
  return kind == 0 ? "sha256_attributes" : kind == 1 ? "nss_ber" : "nss_as_der";
}

void BM_VerifyPeerMessage_Library(benchmark::State& state) {
  const PeerPair pair = PeerMessages(state.range(0));
  const Bytes expected = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
  state.SetLabel(PeerLabel(state.range(0)));
  size_t turn = 0;
  for (auto _ : state) {
    const Bytes& message = pair.message[turn];
    turn ^= 1;
    if (CSP_CSPVerifySignPKCS7(expected.data(), static_cast<int32_t>(expected.size()),
                               message.data(), static_cast<int32_t>(message.size())) != 1) {
      state.SkipWithError("the export did not verify");
      return;
    }
  }
}

void BM_VerifyPeerMessage_OpenSsl(benchmark::State& state) {
  const PeerPair pair = PeerMessages(state.range(0));
  const Bytes expected = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
  state.SetLabel(PeerLabel(state.range(0)));
  size_t turn = 0;
  for (auto _ : state) {
    const bool verified = VerifyWithOpenSsl(pair.message[turn], expected);
    turn ^= 1;
    if (!verified) {
      state.SkipWithError("OpenSSL did not verify");
      return;
    }
  }
}

// ---- Bare signatures ---------------------------------------------------------------------------

void BM_BareSign_Library(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  uint8_t signature[kSignatureLength];
  for (auto _ : state) {
    if (CSP_BareSignData(kSerial.c_str(), data.data(), static_cast<int32_t>(data.size()), signature,
                         kSignatureLength) != kSignatureLength) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

bool BareSignWithOpenSsl(const Signer& signer, const Bytes& data, uint8_t* signature) {
  const EvpPkeyCtxPtr builder(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* built = nullptr;
  if (builder == nullptr || EVP_PKEY_fromdata_init(builder.get()) != 1 ||
      EVP_PKEY_fromdata(builder.get(), &built, EVP_PKEY_KEYPAIR,
                        const_cast<OSSL_PARAM*>(signer.keyComponents())) != 1) {
    return false;
  }
  const EvpPkeyPtr key(built);
  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  size_t length = kSignatureLength;
  return context != nullptr &&
         EVP_DigestSignInit_ex(context.get(), nullptr, "SHA1", nullptr, nullptr, key.get(),
                               nullptr) == 1 &&
         EVP_DigestSign(context.get(), signature, &length, data.data(), data.size()) == 1 &&
         length == kSignatureLength;
}

void BM_BareSign_OpenSsl(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  uint8_t signature[kSignatureLength];
  for (auto _ : state) {
    if (!BareSignWithOpenSsl(TheSigner(), data, signature)) {
      state.SkipWithError("OpenSSL did not sign");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The export's bare signature over `data`; empty when it could not sign.
Bytes BareSignatureOver(const Bytes& data) {
  Bytes signature(kSignatureLength);
  if (CSP_BareSignData(kSerial.c_str(), data.data(), static_cast<int32_t>(data.size()),
                       signature.data(), kSignatureLength) != kSignatureLength) {
    signature.clear();
  }
  return signature;
}

void BM_BareVerify_Library(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  const Bytes signature = BareSignatureOver(data);
  const Bytes& certificate = TheSigner().certificate();
  Bytes reversible(signature.size());
  for (auto _ : state) {
    // The export reverses the signature in place.
    std::memcpy(reversible.data(), signature.data(), signature.size());
    if (CSP_VerifyBareSignData(certificate.data(), static_cast<int32_t>(certificate.size()),
                               data.data(), static_cast<int32_t>(data.size()), reversible.data(),
                               static_cast<int32_t>(reversible.size())) != 1) {
      state.SkipWithError("the export did not verify");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The modulus and public exponent of an RSA certificate, walked out of its DER.
bool RsaPublicKeyOf(const Bytes& certificate, BignumPtr& modulus, BignumPtr& exponent) {
  const unsigned char* p = certificate.data();
  const unsigned char* end = p + certificate.size();
  long length = 0;
  if (!Enter(p, length, end) || !Enter(p, length, end)) return false;  // certificate, TBS
  const unsigned char* tbsEnd = p + length;
  if (p < tbsEnd && *p == 0xA0 && !Skip(p, tbsEnd)) return false;  // version
  for (int field = 0; field < 5; ++field) {  // serial, algorithm, issuer, validity, subject
    if (!Skip(p, tbsEnd)) return false;
  }
  if (!Enter(p, length, tbsEnd) || !Skip(p, tbsEnd)) return false;  // SPKI, its algorithm
  if (!Enter(p, length, tbsEnd) || length < 1) return false;        // BIT STRING
  const unsigned char* keyEnd = p + length;
  ++p;                                          // the count of unused bits
  if (!Enter(p, length, keyEnd)) return false;  // RSAPublicKey
  const unsigned char* integer = p;
  if (!Enter(integer, length, keyEnd)) return false;
  modulus.reset(BN_bin2bn(integer, static_cast<int>(length), nullptr));
  integer += length;
  if (!Enter(integer, length, keyEnd)) return false;
  exponent.reset(BN_bin2bn(integer, static_cast<int>(length), nullptr));
  return modulus != nullptr && exponent != nullptr;
}

bool BareVerifyWithOpenSsl(const Bytes& certificate, const Bytes& data, const Bytes& signature) {
  BignumPtr modulus;
  BignumPtr exponent;
  if (!RsaPublicKeyOf(certificate, modulus, exponent)) return false;
  const ParamBuildPtr build(OSSL_PARAM_BLD_new());
  if (build == nullptr ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return false;
  }
  const ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  const EvpPkeyCtxPtr builder(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* built = nullptr;
  if (params == nullptr || builder == nullptr || EVP_PKEY_fromdata_init(builder.get()) != 1 ||
      EVP_PKEY_fromdata(builder.get(), &built, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return false;
  }
  const EvpPkeyPtr key(built);
  const EvpMdCtxPtr context(EVP_MD_CTX_new());
  return context != nullptr &&
         EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA1", nullptr, nullptr, key.get(),
                                 nullptr) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(),
                          data.size()) == 1;
}

void BM_BareVerify_OpenSsl(benchmark::State& state) {
  Bytes data;
  if (!Prepare(state, data)) return;
  const Bytes signature = BareSignatureOver(data);
  const Bytes& certificate = TheSigner().certificate();
  for (auto _ : state) {
    if (!BareVerifyWithOpenSsl(certificate, data, signature)) {
      state.SkipWithError("OpenSSL did not verify");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

BENCHMARK(BM_SignPkcs7_Library)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignPkcs7_OpenSsl)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPkcs7_Library)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPkcs7_OpenSsl)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPeerMessage_Library)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPeerMessage_OpenSsl)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSign_Library)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSign_OpenSsl)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVerify_Library)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVerify_OpenSsl)->Arg(kKiB)->Arg(kMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
