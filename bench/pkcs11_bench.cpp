// The signature exports on a PKCS #11 token beside bare PKCS #11 on the same key in the same run:
// SoftHSM2's "Bench Card" holds brixholt-sign-anna's key and certificate as pkcs11-tool writes
// them. The bare side logs in once, finds the key once and then signs with C_SignInit and C_Sign
// (CKM_SHA1_RSA_PKCS over the data, so that it hashes as the exports do); the exports sign after
// the card's PIN was given once with CSP_VerifyCertPin. RSA-2048, over 1 KiB.
// The count of the personal store's certificates for an issuer is measured with "Ten Card", a
// token of 10 certificates (with their public keys), present, and then with no token at all: the
// cards' folders are removed before the second, so it comes last. bench/compare.sh prints
// library / bare PKCS #11 and with card / without.
#include <benchmark/benchmark.h>
#include <p11-kit/p11-kit.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "bench_containers.h"
#include "fixture_files.h"
#include "openssl_baseline.h"

namespace {

using qlsign::bench::AddToPersonalStore;
using qlsign::bench::Bytes;
using qlsign::bench::Pattern;
using qlsign::bench::ReadFixture;
using qlsign::bench::Wide;
using qlsign::bench::Widen;

constexpr char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";
constexpr char kCard[] = "Bench Card";
constexpr char kTenCard[] = "Ten Card";
constexpr char kPin[] = "1234";
constexpr size_t kSignatureLength = 256;  // RSA-2048
const Wide kAnnaSerial = Widen("008F3A5C7E91B2D4F6");
const Wide kIssuer = Widen("Brixholt");
const std::string kPki = QLSIGN_FIXTURES_DIR "/pki/";

// The certificates of the ten-certificate card, and those of the store file.
constexpr std::array kCardCertificates{
    "brixholt-both-bernd", "brixholt-nonrep-clara", "brixholt-noku-dora", "brixholt-sign-comma",
    "brixholt-sign-quote", "brixholt-sign-multi",   "brixholt-sign-nocn", "brixholt-sign-longcn",
    "osmk-sign-otto",      "brixholt-sign-felix"};
constexpr std::array kStoreCertificates{
    "brixholt-ca",       "osmk-ca",           "langwort-ca",       "osmk-sign-greta",
    "osmk-sign-juergen", "osmk-xchg-juergen", "brixholt-sign-cjk", "langwort-sign-hanna",
    "brixholt-xchg-anna"};

bool Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tokens, the store file and the platform folder of the run, removed at its end.
class Cards {
 public:
  Cards() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "tokens");
    const std::string config = (folder_ / "softhsm2.conf").string();
    setenv("QLSIGN_PLATFORM_DIR", (folder_ / "platform").c_str(), 1);
    setenv("SOFTHSM2_CONF", config.c_str(), 1);
    setenv("QLSIGN_PKCS11_MODULES", kSoftHsmModule, 1);
    ready_ = Shell("printf 'directories.tokendir = %s\\nobjectstore.backend = file\\n' " +
                   (folder_ / "tokens").string() + " > " + config) &&
             InitToken(kCard) && WriteKey(kCard, "brixholt-sign-anna", "01", true) &&
             InitToken(kTenCard) && WriteTenCertificates() && FillStore();
  }
  ~Cards() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  Cards(const Cards&) = delete;
  Cards& operator=(const Cards&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

  // Takes every card out: SoftHSM2 sees a token whose folder is gone as removed.
  void RemoveTokens() const {
    std::error_code ignored;
    std::filesystem::remove_all(folder_ / "tokens", ignored);
    std::filesystem::create_directory(folder_ / "tokens", ignored);
  }

 private:
  static bool InitToken(const std::string& label) {
    return Shell("softhsm2-util --init-token --free --label '" + label + "' --pin " + kPin +
                 " --so-pin 12345678 >/dev/null");
  }
  [[nodiscard]] bool Tool(const std::string& token, const std::string& arguments) const {
    return Shell(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label '" +
                 token + "' --login --pin " + kPin + " " + arguments + " >/dev/null 2>&1");
  }
  // The public key and certificate of `name` under `id`, and with `with_private` its private key.
  [[nodiscard]] bool WriteKey(const std::string& token, const std::string& name,
                              const std::string& id, bool with_private) const {
    const std::string key = (folder_ / (name + ".p8")).string();
    const std::string public_key = (folder_ / (name + ".pub")).string();
    const std::string object = " --id " + id + " --label " + id;
    return Shell("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + kPki + name + ".key -out " +
                 key) &&
           Shell("openssl pkey -pubout -outform DER -in " + kPki + name + ".key -out " +
                 public_key) &&
           (!with_private || Tool(token, "--write-object " + key + " --type privkey" + object)) &&
           Tool(token, "--write-object " + public_key + " --type pubkey" + object) &&
           Tool(token, "--write-object " + kPki + name + ".cer --type cert" + object);
  }
  [[nodiscard]] bool WriteTenCertificates() const {
    int id = 0x10;
    for (const char* name : kCardCertificates) {
      if (!WriteKey(kTenCard, name, std::to_string(id++), false)) return false;
    }
    return true;
  }
  static bool FillStore() {
    for (const char* name : kStoreCertificates) {
      if (!AddToPersonalStore(ReadFixture(std::string("pki/") + name + ".cer"), Widen(name),
                              qlsign::bench::kBenchProvider)) {
        return false;
      }
    }
    return true;
  }

  std::filesystem::path folder_;
  bool ready_ = false;
};

const Cards& TheCards() {
  static const Cards cards;
  return cards;
}

// The card's PIN, given once for the run through the export.
bool LoggedIn(benchmark::State& state) {
  static const bool logged_in =
      TheCards().ready() && CSP_VerifyCertPin(kAnnaSerial.c_str(), Widen(kPin).c_str()) == 1;
  if (!logged_in) state.SkipWithError("the cards could not be made, or the PIN was refused");
  return logged_in;
}

// Bare PKCS #11 on the same key: its own session, one login, the key found once.
class BareCard {
 public:
  BareCard() {
    if (!TheCards().ready()) return;
    module_ = p11_kit_module_load(kSoftHsmModule, 0);
    if (module_ == nullptr || p11_kit_module_initialize(module_) != CKR_OK) return;
    initialised_ = true;
    const CK_SLOT_ID slot = CardSlot();
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    if (module_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) != CKR_OK) {
      return;
    }
    // The login is the token's, for all sessions of the process: the exports' may be first.
    const CK_RV login = module_->C_Login(session_, CKU_USER, pin, sizeof pin);
    if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) return;
    key_ = PrivateKey();
  }
  ~BareCard() {
    if (session_ != CK_INVALID_HANDLE) module_->C_CloseSession(session_);
    if (initialised_) p11_kit_module_finalize(module_);
    if (module_ != nullptr) p11_kit_module_release(module_);
  }
  BareCard(const BareCard&) = delete;
  BareCard& operator=(const BareCard&) = delete;

  [[nodiscard]] bool ready() const { return key_ != CK_INVALID_HANDLE; }

  bool Sign(Bytes& data, uint8_t* signature) const {
    CK_MECHANISM mechanism{CKM_SHA1_RSA_PKCS, nullptr, 0};
    CK_ULONG size = kSignatureLength;
    return module_->C_SignInit(session_, &mechanism, key_) == CKR_OK &&
           module_->C_Sign(session_, data.data(), static_cast<CK_ULONG>(data.size()), signature,
                           &size) == CKR_OK &&
           size == kSignatureLength;
  }

 private:
  [[nodiscard]] CK_SLOT_ID CardSlot() const {
    std::array<CK_SLOT_ID, 16> slots{};
    CK_ULONG count = slots.size();
    if (module_->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return 0;
    for (CK_ULONG i = 0; i < count; ++i) {
      CK_TOKEN_INFO info{};
      if (module_->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
      const std::string label(reinterpret_cast<const char*>(info.label), sizeof(kCard) - 1);
      if (label == kCard && info.label[sizeof(kCard) - 1] == ' ') return slots[i];
    }
    return 0;
  }
  [[nodiscard]] CK_OBJECT_HANDLE PrivateKey() const {
    CK_OBJECT_CLASS private_key = CKO_PRIVATE_KEY;
    CK_BYTE id = 0x01;
    std::array match{CK_ATTRIBUTE{CKA_CLASS, &private_key, sizeof private_key},
                     CK_ATTRIBUTE{CKA_ID, &id, sizeof id}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    if (module_->C_FindObjectsInit(session_, match.data(), match.size()) != CKR_OK) return key;
    module_->C_FindObjects(session_, &key, 1, &found);
    module_->C_FindObjectsFinal(session_);
    return found == 1 ? key : CK_INVALID_HANDLE;
  }

  CK_FUNCTION_LIST* module_ = nullptr;
  bool initialised_ = false;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
};

void BM_CardSignPkcs7_Library(benchmark::State& state) {
  if (!LoggedIn(state)) return;
  Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  Bytes message(data.size() + 8192);
  for (auto _ : state) {
    const int32_t written = CSP_SignPKCS7ForSerialNum(
        kAnnaSerial.c_str(), data.data(), static_cast<int32_t>(data.size()), message.data(),
        static_cast<int32_t>(message.size()));
    if (written < 1) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
}

void BM_CardBareSign_Library(benchmark::State& state) {
  if (!LoggedIn(state)) return;
  Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  uint8_t signature[kSignatureLength];
  for (auto _ : state) {
    if (CSP_BareSignData(kAnnaSerial.c_str(), data.data(), static_cast<int32_t>(data.size()),
                         signature, kSignatureLength) != kSignatureLength) {
      state.SkipWithError("the export did not sign");
      return;
    }
  }
}

// The baseline of both: one signature over the data, on the card, with nothing else.
void BareSign(benchmark::State& state) {
  static const BareCard card;
  if (!card.ready()) {
    state.SkipWithError("bare PKCS #11 could not log in or find the key");
    return;
  }
  Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  uint8_t signature[kSignatureLength];
  for (auto _ : state) {
    if (!card.Sign(data, signature)) {
      state.SkipWithError("C_Sign failed");
      return;
    }
  }
}
void BM_CardSignPkcs7_Pkcs11(benchmark::State& state) {
  BareSign(state);
}
void BM_CardBareSign_Pkcs11(benchmark::State& state) {
  BareSign(state);
}

void CountForIssuer(benchmark::State& state) {
  for (auto _ : state) {
    if (CSP_GetCertCountForIssuerFromMy(kIssuer.c_str()) < 1) {
      state.SkipWithError("no certificate of the issuer was counted");
      return;
    }
  }
}
void BM_CardCertCount_WithCard(benchmark::State& state) {
  if (!LoggedIn(state)) return;
  CountForIssuer(state);
}
void BM_CardCertCount_WithoutCard(benchmark::State& state) {
  if (!LoggedIn(state)) return;
  static const bool removed = (TheCards().RemoveTokens(), true);
  (void)removed;
  CountForIssuer(state);
}

BENCHMARK(BM_CardSignPkcs7_Library)->Arg(1024);
BENCHMARK(BM_CardSignPkcs7_Pkcs11)->Arg(1024);
BENCHMARK(BM_CardBareSign_Library)->Arg(1024);
BENCHMARK(BM_CardBareSign_Pkcs11)->Arg(1024);
// Last: the second takes the cards out.
BENCHMARK(BM_CardCertCount_WithCard);
BENCHMARK(BM_CardCertCount_WithoutCard);

}  // namespace
