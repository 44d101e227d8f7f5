// PKCS #12 import of the POSIX subset where the platform leaves the choice to us or where only
// the inside can be seen: the error codes, robustness against damaged files, keys compared with
// OpenSSL's reading of the fixture keys, temporary containers that never touch the disk, the
// flags of CryptAcquireCertificatePrivateKey, and CERT_KEY_IDENTIFIER_PROP_ID against OpenSSL.
#include <time.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/fixture_bytes.h"
#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "keys/rsa_key_blob.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

// Imports PFX files through the CryptoAPI calls and compares what comes out with fixed error codes
// or with OpenSSL. The usual path runs from Import to a store, through First to a certificate
// context, through AcquireKey to a provider and through UserKey to a key handle. The fixture's
// helpers record these handles in shared lists, and TearDown releases them from the key back to
// the store. Many tests also peek at OpenSSL's error queue, which must be empty after the calls.
// The key identifier tests at the end work on bare certificates and need no store.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr char16_t kPassword[] = u"Test-1234";

Bytes ReadPki(const std::string& name) {
  return qlsign::test::FixtureBytes("pki/" + name);
}

Bytes AsBytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The blob only points at the bytes of pfx, and the cast is there because its pointer type is not
// const. Keys are exportable unless the caller passes other flags; KeyIsTheFixtureKey depends on
// that default.
HCERTSTORE Import(const Bytes& pfx, LPCWSTR password, DWORD flags = CRYPT_EXPORTABLE) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
  return PFXImportCertStore(&blob, password, flags);
}

// The fixture key as OpenSSL's PEM reader gives it.
cryptoapi::PkeyPtr FixtureKey(const std::string& name) {
  const std::string path = std::string(QLSIGN_FIXTURES_DIR) + "/pki/" + name + ".key";
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  EXPECT_NE(file, nullptr) << path;
  // The result is null when no key can be read from the PEM text, so callers check it before they
  // compare.
  return cryptoapi::PkeyPtr(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
}

class PfxImport : public PlatformFolderTest {
 protected:
  // Releases in the reverse order of acquisition: a key handle is not valid after its provider
  // context is released, so the keys go first. The base class comes last, once no handle is open
  // any more.
  void TearDown() override {
    for (HCRYPTKEY key : keys_) CryptDestroyKey(key);
    for (HCRYPTPROV provider : providers_) CryptReleaseContext(provider, 0);
    for (PCCERT_CONTEXT context : contexts_) CertFreeCertificateContext(context);
    for (HCERTSTORE store : stores_) CertCloseStore(store, 0);
    PlatformFolderTest::TearDown();
  }

  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns a handle. A null store is reported and passed on, but not recorded for
  // TearDown.
  HCERTSTORE KeepStore(HCERTSTORE store) {
    EXPECT_NE(store, nullptr) << std::hex << GetLastError();
    if (store != nullptr) stores_.push_back(store);
    return store;
  }

  // A null previous context starts the enumeration. The context returned belongs to the caller, so
  // it is recorded; passing it back to the enumeration would free it, and TearDown would then free
  // it again.
  PCCERT_CONTEXT First(HCERTSTORE store) {
    PCCERT_CONTEXT first = CertEnumCertificatesInStore(store, nullptr);
    EXPECT_NE(first, nullptr);
    if (first != nullptr) contexts_.push_back(first);
    return first;
  }

  // The callers pass no caching flag, so the provider handle is the caller's to release and goes
  // on the list without a look at caller_frees.
  HCRYPTPROV AcquireKey(PCCERT_CONTEXT context, DWORD flags = 0) {
    HCRYPTPROV provider = 0;
    DWORD spec = 0;
    BOOL caller_frees = FALSE;
    EXPECT_TRUE(
        CryptAcquireCertificatePrivateKey(context, flags, nullptr, &provider, &spec, &caller_frees))
        << std::hex << GetLastError();
    if (provider != 0) providers_.push_back(provider);
    return provider;
  }

  // The default spec fits the imported fixture key, whose algorithm KeyIsTheFixtureKey expects to
  // be CALG_RSA_KEYX.
  HCRYPTKEY UserKey(HCRYPTPROV provider, DWORD spec = AT_KEYEXCHANGE) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptGetUserKey(provider, spec, &key)) << std::hex << GetLastError();
    if (key != 0) keys_.push_back(key);
    return key;
  }

  std::u16string ContainerNameOf(PCCERT_CONTEXT context) {
    DWORD size = 0;
    EXPECT_TRUE(
        CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    // The structure and the strings it points to share this buffer. The conversion to the returned
    // u16string copies the name before the buffer is destroyed.
    Bytes info(size);
    EXPECT_TRUE(
        CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, info.data(), &size));
    return reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(info.data())->pwszContainerName;
  }

  std::vector<std::filesystem::path> FilesInPlatformFolder() const {
    std::vector<std::filesystem::path> files;
    // A folder that was never created counts as empty; the directory iterator would throw on it.
    if (!std::filesystem::exists(folder_)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  // Each handle in these lists is released exactly once, by TearDown. A test that closes a handle
  // itself must keep it out of them.
  std::vector<HCERTSTORE> stores_;
  std::vector<PCCERT_CONTEXT> contexts_;
  std::vector<HCRYPTPROV> providers_;
  std::vector<HCRYPTKEY> keys_;
};

// --- failures ---

struct Failure {
  const char* label;
  Bytes file;
  const char16_t* password;
  DWORD flags;
  DWORD code;
};

TEST_F(PfxImport, FailuresHaveTheirCodesAndLeaveNoOpenSslErrors) {
  const Bytes pfx = ReadPki("brixholt-sign-anna.pfx");
  // Each kind of damage has its own code. Without its last byte the file ends before its outer
  // length is reached, and the empty one has no data at all, so both give CRYPT_E_ASN1_EOD. The
  // text begins with 'n', 0x6E, where the tag of a SEQUENCE, 0x30, is due. A certificate does
  // begin with that tag, and fails later because its contents are not those of a PFX.
  const std::vector<Failure> failures{
      {"wrong password", pfx, u"Test-1235", CRYPT_EXPORTABLE, ERROR_INVALID_PASSWORD},
      {"no password", pfx, nullptr, CRYPT_EXPORTABLE, ERROR_INVALID_PASSWORD},
      {"truncated", Bytes(pfx.begin(), pfx.end() - 1), kPassword, 0, CRYPT_E_ASN1_EOD},
      {"empty", Bytes{}, kPassword, 0, CRYPT_E_ASN1_EOD},
      {"text", AsBytesOf("no PFX at all"), kPassword, 0, CRYPT_E_ASN1_BADTAG},
      {"a certificate", ReadPki("brixholt-sign-anna.cer"), kPassword, 0, CRYPT_E_BAD_ENCODE},
      {"machine key set", pfx, kPassword, CRYPT_MACHINE_KEYSET, E_INVALIDARG},
      {"no persisted key", pfx, kPassword, PKCS12_NO_PERSIST_KEY, E_INVALIDARG},
  };
  for (const Failure& failure : failures) {
    // Clears the code of the previous case, so that a failure which sets none cannot pass with an
    // old one.
    SetLastError(0);
    EXPECT_EQ(Import(failure.file, failure.password, failure.flags), nullptr) << failure.label;
    EXPECT_EQ(GetLastError(), failure.code) << failure.label;
    // Peeking leaves the entry in the queue, so one leftover error also fails the cases after it.
    EXPECT_EQ(ERR_peek_error(), 0u) << failure.label;
  }
}

// The password check answers as the import would, and imports nothing.
TEST_F(PfxImport, PasswordCheckAnswersAsTheImportDoes) {
  const Bytes pfx = ReadPki("brixholt-sign-anna.pfx");
  const Bytes empty_password = ReadPki("pfx-variants/empty-password.pfx");
  struct Case {
    const char* label;
    Bytes file;
    const char16_t* password;
    DWORD code;  // 0: the password opens the file
  };
  const std::vector<Case> cases{
      {"right password", pfx, kPassword, 0},
      {"legacy file", ReadPki("brixholt-sign-anna-legacy.pfx"), kPassword, 0},
      {"empty password, asked with none", empty_password, nullptr, 0},
      {"empty password, asked with the empty text", empty_password, u"", 0},
      {"wrong password", pfx, u"Test-1235", ERROR_INVALID_PASSWORD},
      {"no password", pfx, nullptr, ERROR_INVALID_PASSWORD},
      {"a password for a file without one", empty_password, kPassword, ERROR_INVALID_PASSWORD},
      {"truncated", Bytes(pfx.begin(), pfx.end() - 1), kPassword, CRYPT_E_ASN1_EOD},
      {"a certificate", ReadPki("brixholt-sign-anna.cer"), kPassword, CRYPT_E_BAD_ENCODE},
  };
  for (const Case& check : cases) {
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(check.file.size()),
                         const_cast<BYTE*>(check.file.data())};
    // A value that no case expects: a failure that forgets to set its code is noticed. After a
    // success the last error is not looked at.
    SetLastError(0xdeadbeef);
    const BOOL opens = PFXVerifyPassword(&blob, check.password, 0);
    EXPECT_EQ(opens, check.code == 0 ? TRUE : FALSE) << check.label;
    if (check.code != 0) {
      EXPECT_EQ(GetLastError(), check.code) << check.label;
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << check.label;
  }
  // The table always passes a blob, even for damaged files, so the null pointer needs a check of
  // its own.
  EXPECT_FALSE(PFXVerifyPassword(nullptr, kPassword, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Seconds of this thread's processor time so far: a bound on work that the machine's load leaves
// alone.
double ThreadSeconds() {
  // Only the difference of two readings on the same thread means anything; work done on another
  // thread is not counted. A reading of 2 s and 500000000 ns gives 2.5.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A file that asks any one derivation for more iterations than the bound is refused before the
// work starts: 2^31 - 1 iterations would take minutes.
TEST_F(PfxImport, IterationBombsAreRefusedBeforeAnyDerivation) {
  const struct {
    const char* file;
    DWORD iterations;
  } bombs[] = {
      {"mac-iterations-2147483647.pfx", 2147483647},
      {"certificates-iterations-2147483647.pfx", 2147483647},
      {"key-iterations-2147483647.pfx", 2147483647},
      {"key-iterations-10000001.pfx", QLSIGN_PFX_MAX_ITERATIONS + 1},
  };
  // The last entry asks for just one iteration more than the limit, so the check has to hold at
  // the boundary and not only for huge counts.
  for (const auto& bomb : bombs) {
    const Bytes pfx = ReadPki(std::string("pfx-variants/") + bomb.file);
    const double started = ThreadSeconds();
    SetLastError(0);
    EXPECT_EQ(Import(pfx, kPassword), nullptr) << bomb.file;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_BAD_ENCODE)) << bomb.file;
    // One second leaves ample room for parsing, yet is far below what running the derivation would
    // take.
    EXPECT_LT(ThreadSeconds() - started, 1.0) << bomb.file;
    EXPECT_EQ(ERR_peek_error(), 0u) << bomb.file;

    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
    DWORD iterations = 0;
    // The count can still be read from a file the import refuses, which tells an excessive count
    // from the other causes of CRYPT_E_BAD_ENCODE.
    EXPECT_TRUE(QLSignGetPfxIterations(&blob, &iterations)) << bomb.file;
    EXPECT_EQ(iterations, bomb.iterations) << bomb.file;
  }
}

TEST_F(PfxImport, IterationsOfTheToolsDefaultsAreReadWithoutThePassword) {
  const Bytes pfx = ReadPki("brixholt-sign-anna.pfx");
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
  DWORD iterations = 0;
  // The call takes no password, so the count has to come from the part of the file that is
  // readable without one.
  EXPECT_TRUE(QLSignGetPfxIterations(&blob, &iterations));
  EXPECT_EQ(iterations, 2048u);
  const Bytes text = AsBytesOf("no PFX at all");
  CRYPT_DATA_BLOB notPfx{static_cast<DWORD>(text.size()), const_cast<BYTE*>(text.data())};
  // The import answers CRYPT_E_ASN1_BADTAG for this same text; this call reports
  // CRYPT_E_BAD_ENCODE instead.
  EXPECT_FAILS_WITH(QLSignGetPfxIterations(&notPfx, &iterations), CRYPT_E_BAD_ENCODE);
}

// Damage anywhere in the file gives a store or a failure with a code, never a crash.
TEST_F(PfxImport, DamagedFilesFailCleanly) {
  const Bytes pfx = ReadPki("brixholt-sign-anna-legacy.pfx");
  // Damages the bytes at 0, 29, 58 and so on, one per import, which spreads the damage over the
  // whole file without an import for every byte.
  constexpr std::size_t kStep = 29;
  for (std::size_t at = 0; at < pfx.size(); at += kStep) {
    Bytes damaged = pfx;
    // XOR with a nonzero value always changes the byte: the leading SEQUENCE tag 0x30, for
    // example, becomes 0x6A.
    damaged[at] ^= 0x5A;
    SetLastError(0);
    const HCERTSTORE store = Import(damaged, kPassword);
    if (store == nullptr) {
      EXPECT_NE(GetLastError(), 0u) << "byte " << at;
    } else {
      // The store was not given to KeepStore, so it is closed here, on each pass through the loop.
      CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << "byte " << at;
  }
}

// --- keys ---

class PfxKeys : public PfxImport, public ::testing::WithParamInterface<const char*> {};

TEST_P(PfxKeys, KeyIsTheFixtureKey) {
  const HCERTSTORE store = KeepStore(Import(ReadPki(GetParam()), kPassword));
  const HCRYPTKEY key = UserKey(AcquireKey(First(store)));
  DWORD size = 0;
  // With a null buffer the call only reports the blob's size; the second call fills a buffer of
  // that size.
  ASSERT_TRUE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size));
  Bytes blob(size);
  ASSERT_TRUE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob.data(), &size));
  const cryptoapi::RsaKeyBlob read = cryptoapi::ReadRsaKeyBlob(blob);
  const cryptoapi::PkeyPtr expected = FixtureKey("brixholt-sign-anna");
  ASSERT_NE(expected, nullptr);
  // Compared with 1 and not used as a truth value, because the function returns negative numbers
  // for key types that differ or cannot be compared.
  EXPECT_EQ(EVP_PKEY_eq(read.key.get(), expected.get()), 1);
  EXPECT_EQ(read.algorithm, static_cast<ALG_ID>(CALG_RSA_KEYX));
}

// Both files must yield the same fixture key under the same password, since the test body fixes
// both.
INSTANTIATE_TEST_SUITE_P(ModernAndLegacy, PfxKeys,
                         ::testing::Values("brixholt-sign-anna.pfx",
                                           "brixholt-sign-anna-legacy.pfx"));

TEST_F(PfxImport, KeysAreExportableOnlyWhenAskedFor) {
  // The explicit 0 replaces Import's default of CRYPT_EXPORTABLE.
  const HCERTSTORE store = KeepStore(Import(ReadPki("brixholt-sign-anna.pfx"), kPassword, 0));
  const HCRYPTKEY key = UserKey(AcquireKey(First(store)));
  DWORD size = 0;
  // The refusal already comes at the size query, before there is a buffer to fill.
  EXPECT_FAILS_WITH(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size), NTE_BAD_KEY_STATE);
}

// --- temporary containers ---

TEST_F(PfxImport, TemporaryContainersNeverTouchTheDisk) {
  const HCERTSTORE store = KeepStore(Import(ReadPki("brixholt-sign-anna.pfx"), kPassword));
  const PCCERT_CONTEXT first = First(store);
  const HCRYPTPROV provider = AcquireKey(first);
  const HCRYPTKEY key = UserKey(provider);
  const Bytes certificate = ReadPki("brixholt-sign-anna.cer");
  // Storing a certificate with the key changes the container after the import, so the folder is
  // examined after a write as well as after reads.
  ASSERT_TRUE(CryptSetKeyParam(key, KP_CERTIFICATE, certificate.data(), 0));
  EXPECT_EQ(FilesInPlatformFolder(), std::vector<std::filesystem::path>{});
}

TEST_F(PfxImport, TemporaryContainersAreNotListedAndCannotBeMadeAgain) {
  const HCERTSTORE store = KeepStore(Import(ReadPki("brixholt-sign-anna.pfx"), kPassword));
  const std::u16string name = ContainerNameOf(First(store));
  // A GUID's text has 32 hexadecimal digits and 4 hyphens; the two braces make 38.
  EXPECT_EQ(name.size(), 38u) << "a GUID in braces";

  HCRYPTPROV verify = 0;
  ASSERT_TRUE(CryptAcquireContextW(&verify, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  providers_.push_back(verify);
  std::array<BYTE, 128> buffer{};
  DWORD size = buffer.size();
  // CRYPT_FIRST starts the listing, so running out of items on this call means that the list is
  // empty, although the store still holds its container.
  EXPECT_FAILS_WITH(CryptGetProvParam(verify, PP_ENUMCONTAINERS, buffer.data(), &size, CRYPT_FIRST),
                    ERROR_NO_MORE_ITEMS);

  HCRYPTPROV again = 0;
  // Hidden from the listing, the name is still taken for as long as the store is open.
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&again, name.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET),
      NTE_EXISTS);
}

TEST_F(PfxImport, ForceCloseEndsTheContainersWithTheContexts) {
  // Store and context stay out of the fixture's lists, because the forced close below frees both
  // and TearDown would free them a second time.
  const HCERTSTORE store = Import(ReadPki("brixholt-sign-anna.pfx"), kPassword);
  ASSERT_NE(store, nullptr);
  const PCCERT_CONTEXT first = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(first, nullptr);
  // Copied now, since the context cannot be read after the forced close.
  const std::u16string name = ContainerNameOf(first);
  ASSERT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
  HCRYPTPROV provider = 0;
  // Flags of 0 ask for an existing container, so NTE_BAD_KEYSET shows that the name is gone.
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, 0),
                    NTE_BAD_KEYSET);
}

// --- CryptAcquireCertificatePrivateKey's flags ---

TEST_F(PfxImport, CompareKeyFlagChecksTheContainersKey) {
  const HCERTSTORE store = KeepStore(Import(ReadPki("pfx-variants/two-pairs.pfx"), kPassword));
  const PCCERT_CONTEXT first = First(store);
  EXPECT_NE(AcquireKey(first, CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_SILENT_FLAG), 0u);

  // The second certificate's key provider info on the first certificate: another key.
  const PCCERT_CONTEXT second =
      CertEnumCertificatesInStore(store, CertDuplicateCertificateContext(first));
  ASSERT_NE(second, nullptr);
  // The enumeration frees the context it is handed, so it was given a duplicate and first stays
  // valid for TearDown. The second context is a separate handle and is recorded too.
  contexts_.push_back(second);
  DWORD size = 0;
  ASSERT_TRUE(
      CertGetCertificateContextProperty(second, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  Bytes info(size);
  ASSERT_TRUE(
      CertGetCertificateContextProperty(second, CERT_KEY_PROV_INFO_PROP_ID, info.data(), &size));
  // From here on the first certificate names the container of the second key, so its public key
  // and the container's key no longer match.
  ASSERT_TRUE(CertSetCertificateContextProperty(first, CERT_KEY_PROV_INFO_PROP_ID, 0, info.data()));
  HCRYPTPROV provider = 0;
  DWORD spec = 0;
  BOOL caller_frees = FALSE;
  EXPECT_FAILS_WITH(CryptAcquireCertificatePrivateKey(first, CRYPT_ACQUIRE_COMPARE_KEY_FLAG,
                                                      nullptr, &provider, &spec, &caller_frees),
                    NTE_BAD_PUBLIC_KEY);
  EXPECT_NE(AcquireKey(first), 0u) << "without the flag the key provider info is trusted";
}

TEST_F(PfxImport, CachingIsRefused) {
  const HCERTSTORE store = KeepStore(Import(ReadPki("brixholt-sign-anna.pfx"), kPassword));
  HCRYPTPROV provider = 0;
  DWORD spec = 0;
  BOOL caller_frees = FALSE;
  EXPECT_FAILS_WITH(CryptAcquireCertificatePrivateKey(First(store), CRYPT_ACQUIRE_CACHE_FLAG,
                                                      nullptr, &provider, &spec, &caller_frees),
                    NTE_BAD_FLAGS);
  // No handle is handed out with the refusal, so there is nothing to release.
  EXPECT_EQ(provider, 0u);
}

// --- CERT_KEY_IDENTIFIER_PROP_ID, against OpenSSL ---

Bytes KeyIdentifierProperty(const Bytes& der) {
  // Made from the DER bytes alone, outside any store, and freed before returning because these
  // tests have no fixture to do it.
  const PCCERT_CONTEXT context =
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size()));
  EXPECT_NE(context, nullptr);
  DWORD size = 0;
  EXPECT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_IDENTIFIER_PROP_ID, nullptr, &size));
  Bytes identifier(size);
  EXPECT_TRUE(CertGetCertificateContextProperty(context, CERT_KEY_IDENTIFIER_PROP_ID,
                                                identifier.data(), &size));
  CertFreeCertificateContext(context);
  return identifier;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr Parsed(const Bytes& der) {
  // d2i_X509 moves the pointer it is given past what it has read, hence the separate cursor. The
  // result is null if the bytes do not parse.
  const unsigned char* cursor = der.data();
  return X509Ptr(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), &X509_free);
}

TEST(KeyIdentifierProperty, IsTheSubjectKeyIdentifierWhenPresent) {
  const Bytes der = ReadPki("brixholt-sign-anna.cer");
  const X509Ptr x509 = Parsed(der);
  // The pointer is borrowed from x509 and must not be freed; it is valid only while x509 lives.
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x509.get());
  ASSERT_NE(ski, nullptr);
  EXPECT_EQ(
      KeyIdentifierProperty(der),
      Bytes(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski)));
}

TEST(KeyIdentifierProperty, IsTheSha1OfThePublicKeyWithout) {
  const Bytes der = ReadFixture("short_serial.der");
  const X509Ptr x509 = Parsed(der);
  // Guards the premise: with the extension present, the property would come from there and the
  // hash would go untested.
  ASSERT_EQ(X509_get0_subject_key_id(x509.get()), nullptr);
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(x509.get());
  Bytes sha1(20);
  // Hashes only the contents of the BIT STRING, without its tag, length and unused-bits byte. A
  // hash over the whole public key structure, with its algorithm identifier, would give another
  // value.
  ASSERT_EQ(EVP_Digest(key->data, static_cast<std::size_t>(key->length), sha1.data(), nullptr,
                       EVP_sha1(), nullptr),
            1);
  EXPECT_EQ(KeyIdentifierProperty(der), sha1);
}

}  // namespace
}  // namespace qlsign::test
