// Every export called many times in a loop, on success and failure paths mixed, in a throw-away
// platform folder with a store and keys of the test PKI. After a warm-up (OpenSSL and the
// platform set up their lasting state on first use), the platform's handle table, the process's
// open file descriptors and the heap in use must be where they were before the loop: a call that
// leaves one handle, descriptor or small allocation behind shows after 10,000 calls.
//
// This program is built from the library's and the platform's objects, so that it can read the
// platform's handle table, which the shared library keeps to itself. QLSIGN_LOOP_ITERATIONS
// lowers the count (the sanitizer build sets it, as every call costs several times as much
// there); QLSIGN_PIN_LOOP_ITERATIONS does the same for a token's PIN, whose check derives a key
// over 200,000 rounds on every call.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "cryptoapi/administration.h"
#include "exports/child_process.h"
#include "exports/signature_calls.h"
#include "exports/signing_store.h"
#include "files/folder_check_record.h"
#include "handles/process_handles.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLSIGN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QLSIGN_UNDER_ASAN 1
#endif
#ifdef QLSIGN_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace qlsign::test {
namespace {

int IterationsFrom(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

int Iterations() {
  return IterationsFrom("QLSIGN_LOOP_ITERATIONS", 10000);
}

constexpr int kWarmUp = 20;
// Room for what allocators and OpenSSL's caches round differently between two points; a leak of
// even four bytes a call goes beyond it over 10,000 calls.
constexpr std::size_t kHeapTolerance = 32 * 1024;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::size_t HeapInUse() {
#ifdef QLSIGN_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small chunks in the arenas, and mapped large ones
#endif
}

struct Level {
  std::size_t handles;
  std::size_t descriptors;
  std::size_t heap;
};

Level Measure() {
  return {cryptoapi::ProcessHandles().LiveCount(), OpenDescriptors(), HeapInUse()};
}

// A process that opens the platform's files often keeps a record of their folders, with a
// descriptor of its own, from its 64th open on: made before anything is measured.
void OpenFilesOften() {
  for (unsigned i = 0; i < cryptoapi::FolderCheckRecord::kOpensBeforeRecording; ++i) {
    const HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(CertCloseStore(store, 0));
  }
}

// Runs `call` (given the iteration's number; false for a result it did not expect) `count`
// times after a warm-up, and checks that nothing grew.
void ExpectLevelOver(int count, const std::function<bool(int)>& call) {
  OpenFilesOften();
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(call(i)) << "warm-up call " << i;
  const Level before = Measure();
  int unexpected = 0;
  for (int i = 0; i < count; ++i) unexpected += call(i) ? 0 : 1;
  const Level after = Measure();
  EXPECT_EQ(unexpected, 0) << "of " << count << " calls";
  EXPECT_EQ(after.handles, before.handles) << "live platform handles";
  EXPECT_EQ(after.descriptors, before.descriptors) << "open file descriptors";
  EXPECT_LE(after.heap, before.heap + kHeapTolerance)
      << "heap bytes in use, before " << before.heap;
}

const Bytes& kData = kMessageData;
const Wide kAnnaSerial = W("008F3A5C7E91B2D4F6");
const Wide kUnknownSerial = W("0123456789ABCDEF");
const Wide kAnnaSubject = W("C=DE, O=Brixholt Trust, CN=Anna Schmidt");
const Wide kBerndSubject = W("C=DE, O=Brixholt Trust, CN=Bernd Becker");
const Wide kBrixholt = W("Brixholt");
const Wide kNothing = W("no issuer has this in its name");
const Wide kEnhanced = MS_ENHANCED_PROV_W;
const Wide kUnknownProvider = W("QLSign No Such Provider 4L");

class CallLoops : public SigningStore {
 protected:
  void SetUp() override {
    PutWithKey(kAnna, AT_SIGNATURE);
    Put({"brixholt-both-bernd"});
  }
};

TEST_F(CallLoops, TheCountsSeeTheExportsHandles) {
  const Level before = Measure();
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  EXPECT_EQ(Measure().handles, before.handles + 1);
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
  EXPECT_EQ(Measure().handles, before.handles);
}

TEST_F(CallLoops, Discovery) {
  std::vector<CSP_WCHAR> serialOut(128);
  std::vector<CSP_WCHAR> listOut(4096);
  ExpectLevelOver(Iterations(), [&](int i) {
    const bool found = i % 2 == 0;
    const Wide& pattern = found ? kBrixholt : kNothing;
    const bool selected = (CSP_SelectFirstCertForIssuer(pattern.c_str(), serialOut.data(), 128) ==
                           serialOut.data()) == found;
    const bool counted = (CSP_GetCertCountForIssuerFromMy(pattern.c_str()) == 2) == found;
    const bool listed =
        (CSP_GetMyCertList(pattern.c_str(), listOut.data()) == listOut.data()) == found &&
        CSP_GetMyCertList(nullptr, nullptr) == nullptr;
    return selected && counted && listed;
  });
}

TEST_F(CallLoops, Lookups) {
  const std::int32_t annaLength =
      static_cast<std::int32_t>(PkiCertificate("brixholt-sign-anna").size());
  const std::int32_t berndLength =
      static_cast<std::int32_t>(PkiCertificate("brixholt-both-bernd").size());
  std::vector<std::uint8_t> certOut(4096);
  std::vector<CSP_WCHAR> subjectOut(512);
  ExpectLevelOver(Iterations(), [&](int i) {
    const bool found = i % 2 == 0;
    const Wide& serial = found ? kAnnaSerial : kUnknownSerial;
    const Wide& subject = found ? kBerndSubject : kAnnaSubject;  // Anna's is no exchange one
    const std::int32_t bySerial = CSP_GetUserCertBySerialNum(serial.c_str(), certOut.data(), 4096);
    const std::int32_t name = CSP_GetUserCertSubject(serial.c_str(), subjectOut.data(), 512);
    const std::int32_t exchange =
        CSP_GetUserExchangeCertBySubject(subject.c_str(), certOut.data(), 4096);
    return bySerial == (found ? annaLength : 0) &&
           name == (found ? static_cast<std::int32_t>(kAnnaSubject.size()) : -1) &&
           exchange == (found ? berndLength : -1);
  });
}

// With no terminal the dialog makes no choice at once; its loop runs in a child that has none,
// and reports what it measured.
TEST_F(CallLoops, SelectionDialog) {
  const ChildOutcome outcome = RunWithoutTerminal([] {
    std::vector<CSP_WCHAR> serialOut(128, 0x2A);
    ExpectLevelOver(Iterations(), [&](int i) {
      const CSP_WCHAR* result = CSP_SelectCertForIssuerDialog(
          nullptr, i % 2 == 0 ? kBrixholt.c_str() : nullptr, serialOut.data(), 128);
      return result != serialOut.data() && result[0] == 0 && serialOut[0] == 0x2A;
    });
    return std::string(::testing::Test::HasFailure() ? "grew or failed" : "level");
  });
  EXPECT_TRUE(outcome.exitedNormally);
  EXPECT_EQ(outcome.report, "level");
}

TEST_F(CallLoops, Pkcs7SigningAndVerification) {
  std::vector<std::uint8_t> message(8192);
  const std::int32_t messageLen =
      CSP_SignPKCS7ForSerialNum(kAnnaSerial.c_str(), kData.data(), 10, message.data(), 8192);
  ASSERT_GT(messageLen, 0);
  message.resize(static_cast<std::size_t>(messageLen));
  std::vector<std::uint8_t> damaged = message;
  damaged[damaged.size() - 1] ^= 0x01;  // in the signature value
  std::vector<std::uint8_t> signedOut(8192);
  ExpectLevelOver(Iterations(), [&](int i) {
    // Signed, asked for its size only, or not found; verified, damaged, or not what was expected.
    const std::int32_t signing[] = {messageLen, messageLen + 1, 0};
    const Wide& serial = i % 3 == 2 ? kUnknownSerial : kAnnaSerial;
    const bool signedRight =
        CSP_SignPKCS7ForSerialNum(serial.c_str(), kData.data(), 10, signedOut.data(),
                                  i % 3 == 1 ? 0 : 8192) == signing[i % 3];
    const std::vector<std::uint8_t>& checked = i % 3 == 1 ? damaged : message;
    const std::int32_t expectedLen = i % 3 == 2 ? 9 : 10;
    const bool verifiedRight = CSP_CSPVerifySignPKCS7(kData.data(), expectedLen, checked.data(),
                                                      messageLen) == (i % 3 == 0 ? 1 : 0);
    return signedRight && verifiedRight;
  });
}

TEST_F(CallLoops, BareSigningAndVerification) {
  const std::vector<std::uint8_t> certificate = PkiCertificate("brixholt-sign-anna");
  const std::vector<std::uint8_t> expected = ReadFixture("pki/brixholt-sign-anna.sha1.sig");
  ASSERT_EQ(expected.size(), 256u);
  std::vector<std::uint8_t> signature(256);
  ExpectLevelOver(Iterations(), [&](int i) {
    // Signed, a buffer one byte short, or not found; the signature then verifies over the data
    // it was made for only.
    const Wide& serial = i % 3 == 2 ? kUnknownSerial : kAnnaSerial;
    const std::int32_t signatureOutSize = i % 3 == 1 ? 255 : 256;
    const std::int32_t signedLength =
        CSP_BareSignData(serial.c_str(), kData.data(), 10, signature.data(), signatureOutSize);
    const bool signedRight =
        i % 3 == 0 ? signedLength == 256 && signature == expected : signedLength == 0;
    if (i % 3 != 0) signature = expected;
    const std::int32_t dataLen = i % 2 == 0 ? 10 : 9;
    const bool verifiedRight =
        CSP_VerifyBareSignData(certificate.data(), static_cast<std::int32_t>(certificate.size()),
                               kData.data(), dataLen, signature.data(),
                               256) == (dataLen == 10 ? 1 : 0);
    return signedRight && verifiedRight;
  });
}

TEST_F(CallLoops, HandlesAndHashing) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  ExpectLevelOver(Iterations(), [&](int i) {
    CSP_HCRYPTPROV provider = 0;
    if (CSP_CreatCSPProvHandle(&provider) != 1 || CSP_CreatCSPProvHandle(nullptr) != 0) {
      return false;
    }
    CSP_HCRYPTHASH hash = 0;
    bool right = CSP_CreatCSPHashHandle(2, provider, &hash) == 0 && hash == 0 &&
                 CSP_CreatCSPHashHandle(1, provider, &hash) == 1;
    std::uint8_t digest[32] = {};
    CSP_DWORD digestLen = 0;
    if (i % 2 == 0) {
      right = right && CSP_HashOperation(hash, abc.data(), 3, 1, digest, &digestLen) == 1 &&
              std::string(digest, digest + digestLen) == md5;
    } else {
      right = right && CSP_HashOperation(hash, abc.data(), 3, 2, digest, &digestLen) == 0 &&
              CSP_HashOperation(hash, abc.data(), 1, 0, digest, &digestLen) == 1;
    }
    right = right && CSP_DestroyCSPHashHandle(hash) == 1 && CSP_DestroyCSPHashHandle(hash) == 0;
    return right && CSP_DestroyCSPProvHandle(provider) == 1;
  });
}

TEST_F(CallLoops, CiphersAndKeyGeneration) {
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  std::uint8_t key[16] = {};
  std::uint8_t wrongKey[16] = {};
  std::uint8_t ciphertext[32] = {};
  std::uint8_t plaintext[32] = {};
  ExpectLevelOver(Iterations(), [&](int i) {
    const std::int32_t cipher = i % 2 == 0 ? 1 : 2;  // DES, AES-128
    CSP_DWORD keyLen = 0;
    if (CSP_GenKey(cipher, key, &keyLen) != 1 || CSP_GenKey(0, key, &keyLen) != 0) return false;
    std::int32_t cipherLen = 0;
    std::int32_t plainLen = 0;
    if (CSP_SymmetricEncrypt(provider, key, cipher, 1, kData.data(), 10, ciphertext, &cipherLen) !=
            1 ||
        CSP_SymmetricDecrypt(provider, key, cipher, 1, ciphertext, cipherLen, plaintext,
                             &plainLen) != 1 ||
        plainLen != 10) {
      return false;
    }
    // A wrong key almost never leaves valid padding; a key whose padding happens to check out
    // gives other bytes.
    for (CSP_DWORD b = 0; b < keyLen; ++b) wrongKey[b] = static_cast<std::uint8_t>(key[b] ^ 0x5A);
    const std::int32_t wrong = CSP_SymmetricDecrypt(provider, wrongKey, cipher, 1, ciphertext,
                                                    cipherLen, plaintext, &plainLen);
    return (wrong == 0 || plainLen != 10 || std::memcmp(plaintext, kData.data(), 10) != 0) &&
           CSP_SymmetricEncrypt(provider, key, 3, 1, kData.data(), 10, ciphertext, &cipherLen) == 0;
  });
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
}

// The software provider's container takes no signature PIN; certificates without key or with a
// serial nobody has give 0 before any container is reached.
TEST_F(CallLoops, SignaturePinOnTheSoftwareProvidersPath) {
  PutFiles({"pki/osmk-sign-otto.cer"});  // no key provider info
  const Wide otto = W("7E5D3C1B0A99887766554433221100FFEEDDCCBB");
  const Wide pin = W("2468");
  ExpectLevelOver(Iterations(), [&](int i) {
    const Wide& serial = i % 3 == 0 ? kAnnaSerial : i % 3 == 1 ? otto : kUnknownSerial;
    return CSP_VerifyCertPin(serial.c_str(), i % 2 == 0 ? pin.c_str() : nullptr) == 0 &&
           CSP_VerifyCertPin(nullptr, pin.c_str()) == 0;
  });
}

// A token checks each PIN by deriving a key from it, tens of milliseconds a call: a few hundred
// calls, right and wrong PINs by turns (a right one resets the count of wrong tries).
TEST_F(CallLoops, SignaturePinOfAToken) {
  const Wide token = W("Loop Test Token");
  ASSERT_TRUE(QLSignAddTokenProvider(token.c_str(), PROV_RSA_FULL, "2468", "admin-pin"));
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(
      CryptAcquireContextW(&provider, nullptr, token.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET));
  char name[256] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(CryptGetProvParam(provider, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &size, 0));
  CryptReleaseContext(provider, 0);
  Wide container = W(name);
  Wide tokenName = token;
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container.data();
  info.pwszProvName = tokenName.data();
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  PutWithKeyProviderInfo("pki/osmk-sign-greta.cer", info);
  const Wide greta = W("2A2A");
  const Wide right = W("2468");
  const Wide wrong = W("1357");
  ExpectLevelOver(IterationsFrom("QLSIGN_PIN_LOOP_ITERATIONS", 200), [&](int i) {
    const bool isRight = i % 2 == 0;
    return CSP_VerifyCertPin(greta.c_str(), (isRight ? right : wrong).c_str()) == (isRight ? 1 : 0);
  });
  EXPECT_TRUE(QLSignRemoveTokenProvider(token.c_str()));
}

// The self-test, half the calls on a store it rejects (no "OSMK" certificate), half on the store
// it expects.
TEST_F(CallLoops, SelfTest) {
  ExpectLevelOver(Iterations() / 2, [](int) { return CSP_Tester() == 0; });
  PutFiles({"pki/osmk-sign-juergen.cer", "pki/osmk-xchg-juergen.cer"});
  ExpectLevelOver(Iterations() - Iterations() / 2, [](int) { return CSP_Tester() == 1; });
}

// Each round imports a PKCS #12 file into a new container, finds its serial by subject and
// deletes the container again; wrong passwords and unknown providers fail on the way.
TEST_F(CallLoops, ContainerImportLookupAndDeletion) {
  const std::vector<std::uint8_t> pfx = ReadFixture("pki/brixholt-xchg-anna.pfx");
  ASSERT_FALSE(pfx.empty());
  const std::int32_t pfxLen = static_cast<std::int32_t>(pfx.size());
  const Wide password = W("Test-1234");
  const Wide wrongPassword = W("Test-4321");
  // The import asks for a container without a name: the provider's default one must be free.
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, nullptr, kEnhanced.c_str(), PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  const auto text = [](const Wide& w) { return CSP_CStringW_FromText(w.c_str()); };
  std::vector<CSP_WCHAR> serialOut(128);
  ExpectLevelOver(Iterations(), [&](int i) {
    if (i % 2 == 1) {
      return CSP_ImportEncryptionCart(pfx.data(), pfxLen, wrongPassword.c_str(), text(kEnhanced)) ==
                 0 &&
             CSP_GetCertSerialBySubject(kEnhanced.c_str(), kAnnaSubject.c_str(), serialOut.data(),
                                        128) == -1 &&
             CSP_DellSignCart(text(W("05")), text(kUnknownProvider)) == 0;
    }
    return CSP_ImportEncryptionCart(pfx.data(), pfxLen, password.c_str(), text(kEnhanced)) == 1 &&
           CSP_GetCertSerialBySubject(kEnhanced.c_str(), kAnnaSubject.c_str(), serialOut.data(),
                                      128) == 2 &&
           serialOut[0] == u'0' && serialOut[1] == u'5' &&
           CSP_DellSignCart(text(W("05")), text(kEnhanced)) == 1;
  });
}

}  // namespace
}  // namespace qlsign::test
