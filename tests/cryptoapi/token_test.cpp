// Token-kind providers: made through the platform's administration call, reached by name through
// CryptAcquireContextW, naming their new containers themselves, keeping private keys sealed to
// a wrapping key that only the PIN opens, and handing a private key out only after the PIN was
// given with CryptSetProvParam(PP_SIGNATURE_PIN). Each test has a platform folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/key_container_calls.h"
#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "container_test_support.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"Test Token";
constexpr char kPin[] = "1234-pin";

Bytes ReadBlob(const std::string& name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/blobs/" + name);
}

bool Contains(const Bytes& haystack, std::span<const BYTE> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class Tokens : public ContainerHandlesTest {
 protected:
  void SetUp() override {
    ContainerHandlesTest::SetUp();
    ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin)) << std::hex << GetLastError();
  }
  // Contexts are of the token unless a test names another provider.
  HCRYPTPROV Acquire(LPCWSTR container, DWORD flags, LPCWSTR provider_name = kToken) {
    return ContainerHandlesTest::Acquire(container, flags, provider_name);
  }

  // The name of the context's container.
  static std::string ContainerOf(HCRYPTPROV provider) {
    char name[kContainerNameBuffer] = {};
    DWORD size = sizeof name;
    EXPECT_TRUE(CryptGetProvParam(provider, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &size, 0));
    return name;
  }

  // Every file under the platform folder, whole, so a test can look for bytes in them.
  [[nodiscard]] std::vector<Bytes> EveryFile() const {
    std::vector<Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file()) files.push_back(ReadFile(entry.path()));
    }
    return files;
  }
};

TEST_F(Tokens, AreListedAfterTheSoftwareProviderAndAnswerToTheirNameInAnyAsciiCase) {
  std::vector<std::u16string> names;
  DWORD type = 0;
  for (DWORD index = 0;; ++index) {
    char16_t name[128];
    DWORD size = sizeof name;
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, name, &size)) break;
    names.emplace_back(name);
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), QLSIGN_SOFTWARE_PROV);
  EXPECT_EQ(names.back(), kToken);
  EXPECT_EQ(type, DWORD(PROV_RSA_FULL));

  const HCRYPTPROV verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT, u"TEST TOKEN");
  char name[64] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(CryptGetProvParam(verify, PP_NAME, reinterpret_cast<BYTE*>(name), &size, 0));
  EXPECT_STREQ(name, "Test Token");
}

TEST_F(Tokens, RefuseAnotherProviderOfATakenNameAndTheWrongType) {
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"test token", PROV_RSA_FULL, "x"), NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(MS_ENHANCED_PROV_W, PROV_RSA_FULL, "x"), NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"", PROV_RSA_FULL, "x"), NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"../../etc", 3, "x"), NTE_PROV_TYPE_NOT_DEF);
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_AES, CRYPT_VERIFYCONTEXT),
      NTE_PROV_TYPE_NO_MATCH);
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, nullptr, u"No Such Token", PROV_RSA_FULL,
                                         CRYPT_VERIFYCONTEXT),
                    NTE_KEYSET_NOT_DEF);
}

TEST_F(Tokens, NameEveryNewUnnamedContainerAfreshAndOpenTheFirstAsTheDefault) {
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, 0),
                    NTE_BAD_KEYSET);
  const std::string first = ContainerOf(Acquire(nullptr, CRYPT_NEWKEYSET));
  const std::string second = ContainerOf(Acquire(nullptr, CRYPT_NEWKEYSET));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 38u) << first;  // {8-4-4-4-12}

  const std::vector<std::string> listed = Enumerate(Acquire(nullptr, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{first, second}));
  EXPECT_EQ(ContainerOf(Acquire(nullptr, 0)), listed.front());

  // Deleting "the default" would delete whichever container comes first: refused.
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_DELETEKEYSET),
      NTE_BAD_KEYSET);
  const std::u16string named(first.begin(), first.end());
  EXPECT_TRUE(
      CryptAcquireContextW(&provider, named.c_str(), kToken, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_EQ(Enumerate(Acquire(nullptr, CRYPT_VERIFYCONTEXT)), std::vector<std::string>{second});
}

// The whole lifecycle of a token key: imported without the PIN, found and its certificate read
// without it, refused as a private key until the PIN is given, and never on disk in the clear.
TEST_F(Tokens, SealPrivateKeysAndOpenThemOnlyAfterThePin) {
  const Bytes blob = ReadBlob("anna-2048.sign.private.blob");
  const Bytes certificate =
      ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/pki/brixholt-sign-anna.cer");
  const HCRYPTPROV made = Acquire(u"anna", CRYPT_NEWKEYSET);
  const HCRYPTKEY imported = Import(made, blob, CRYPT_EXPORTABLE);
  ASSERT_TRUE(CryptSetKeyParam(imported, KP_CERTIFICATE, certificate.data(), 0))
      << std::hex << GetLastError();

  const HCRYPTPROV opened = Acquire(u"anna", CRYPT_SILENT);
  const HCRYPTKEY key = UserKey(opened, AT_SIGNATURE);
  DWORD size = 0;
  EXPECT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0));
  EXPECT_EQ(size, certificate.size());
  EXPECT_EQ(Export(key, PUBLICKEYBLOB), ReadBlob("anna-2048.sign.public.blob"));
  // Its size is known without the key; the key itself is not.
  EXPECT_TRUE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size));
  EXPECT_EQ(size, blob.size());
  Bytes out(size);
  EXPECT_FAILS_WITH(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, out.data(), &size),
                    SCARD_W_CANCELLED_BY_USER);

  const char wrong[] = "4321";
  EXPECT_FAILS_WITH(
      CryptSetProvParam(opened, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(wrong), 0),
      SCARD_W_WRONG_CHV);
  ASSERT_TRUE(CryptSetProvParam(opened, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0))
      << std::hex << GetLastError();
  EXPECT_EQ(Export(key, PRIVATEKEYBLOB), blob);
  // The PIN serves the process: a later context and key need it no more.
  EXPECT_EQ(Export(UserKey(Acquire(u"anna", 0), AT_SIGNATURE), PRIVATEKEYBLOB), blob);

  // Neither the private exponent nor the PIN is in any file.
  const std::span<const BYTE> exponent = std::span(blob).last(256);
  const std::span<const BYTE> pin(reinterpret_cast<const BYTE*>(kPin), sizeof kPin - 1);
  for (const Bytes& file : EveryFile()) {
    EXPECT_FALSE(Contains(file, exponent));
    EXPECT_FALSE(Contains(file, pin));
  }
}

// A certificate from bare bytes finds its key in a token by its key identifier, without the PIN.
TEST_F(Tokens, HoldTheKeysThatCertificatesWithoutKeyProviderInfoFind) {
  const Bytes certificate =
      ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/pki/brixholt-sign-anna.cer");
  Import(Acquire(u"anna", CRYPT_NEWKEYSET), ReadBlob("anna-2048.sign.private.blob"),
         CRYPT_EXPORTABLE);
  const PCCERT_CONTEXT context = CertCreateCertificateContext(
      X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size()));
  ASSERT_NE(context, nullptr);
  HCRYPTPROV provider = 0;
  DWORD spec = 0;
  BOOL callerFrees = FALSE;
  ASSERT_TRUE(
      CryptAcquireCertificatePrivateKey(context, 0, nullptr, &provider, &spec, &callerFrees))
      << std::hex << GetLastError();
  CertFreeCertificateContext(context);
  ASSERT_TRUE(callerFrees);
  providers_.push_back(provider);
  EXPECT_EQ(spec, DWORD{AT_SIGNATURE});
  EXPECT_EQ(ContainerOf(provider), "anna");
  char name[64] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(CryptGetProvParam(provider, PP_NAME, reinterpret_cast<BYTE*>(name), &size, 0));
  EXPECT_STREQ(name, "Test Token");
}

// Silent, so that the end of the session shows without anybody being asked for the PIN.
TEST_F(Tokens, ANewKeyPairIsSealedAsWellAndAWrongPinEndsTheSession) {
  const HCRYPTPROV provider = Acquire(nullptr, CRYPT_NEWKEYSET | CRYPT_SILENT);
  HCRYPTKEY generated = 0;
  ASSERT_TRUE(CryptGenKey(provider, AT_KEYEXCHANGE, (1024u << 16) | CRYPT_EXPORTABLE, &generated));
  Keep(generated);
  ASSERT_TRUE(
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0));
  const Bytes exported = Export(UserKey(provider, AT_KEYEXCHANGE), PRIVATEKEYBLOB);
  EXPECT_EQ(exported.size(), 596u);  // 1024 bits

  const char wrong[] = "";
  EXPECT_FALSE(
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(wrong), 0));
  Bytes out(exported.size());
  DWORD size = static_cast<DWORD>(out.size());
  EXPECT_FAILS_WITH(
      CryptExportKey(UserKey(provider, AT_KEYEXCHANGE), 0, PRIVATEKEYBLOB, 0, out.data(), &size),
      SCARD_W_CANCELLED_BY_USER);
}

// The process keeps the key pairs it opened, but a container whose key was replaced hands out the
// new pair, never the one kept from before.
TEST_F(Tokens, AReplacedKeyIsOpenedAnewAfterThePin) {
  const HCRYPTPROV provider = Acquire(u"changing", CRYPT_NEWKEYSET | CRYPT_SILENT);
  const Bytes first = ReadBlob("anna-2048.sign.private.blob");
  const Bytes second = ReadBlob("short-coefficient-1024.sign.private.blob");
  Import(provider, first, CRYPT_EXPORTABLE);
  ASSERT_TRUE(
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0));
  EXPECT_EQ(Export(UserKey(Acquire(u"changing", CRYPT_SILENT), AT_SIGNATURE), PRIVATEKEYBLOB),
            first);
  Import(provider, second, CRYPT_EXPORTABLE);
  EXPECT_EQ(Export(UserKey(Acquire(u"changing", CRYPT_SILENT), AT_SIGNATURE), PRIVATEKEYBLOB),
            second);
}

TEST_F(Tokens, TheSoftwareProviderHasNoPinAndADamagedTokenIsNoProvider) {
  const HCRYPTPROV software = Acquire(nullptr, CRYPT_VERIFYCONTEXT, nullptr);
  EXPECT_FAILS_WITH(
      CryptSetProvParam(software, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0),
      NTE_BAD_TYPE);

  const std::filesystem::path record = folder_ / "providers" / "token-test%0020token" / "token";
  Bytes bytes = ReadFile(record);
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 2] ^= 1;
  WriteFile(record, bytes);
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
      NTE_KEYSET_NOT_DEF);
}

// Processes that each import one key into a new unnamed container of the same token at once:
// every container is there afterwards, whole, with its key.
TEST_F(Tokens, ConcurrentImportsFromSeveralProcessesLoseNoContainer) {
  constexpr int kProcesses = 6;
  const Bytes blob = ReadBlob("short-coefficient-1024.keyx.private.blob");
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HCRYPTPROV provider = 0;
      HCRYPTKEY key = 0;
      const bool ok =
          CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_NEWKEYSET) &&
          CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key);
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> names = Enumerate(Acquire(nullptr, CRYPT_VERIFYCONTEXT));
  ASSERT_EQ(names.size(), std::size_t{kProcesses});
  for (const std::string& name : names) {
    const std::u16string wide(name.begin(), name.end());
    EXPECT_EQ(Export(UserKey(Acquire(wide.c_str(), 0), AT_KEYEXCHANGE), PUBLICKEYBLOB),
              ReadBlob("short-coefficient-1024.keyx.public.blob"));
  }
}

}  // namespace
}  // namespace qlsign::test
