// Token-kind providers: made through the platform's administration calls, reached by name through
// CryptAcquireContextW, naming their new containers themselves, keeping private keys sealed to
// a wrapping key that only the PINs open, and handing a private key out only after the PIN was
// given with CryptSetProvParam(PP_SIGNATURE_PIN); their PINs counted, blocked, changed and
// unblocked as a card's, and the token removed. Each test has a platform folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
constexpr char kAdminPin[] = "9876-admin";

Bytes ReadBlob(const std::string& name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/blobs/" + name);
}

std::span<const BYTE> AsBytes(std::string_view text) {
  return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

bool Contains(const Bytes& haystack, std::span<const BYTE> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class Tokens : public ContainerHandlesTest {
 protected:
  void SetUp() override {
    ContainerHandlesTest::SetUp();
    ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin))
        << std::hex << GetLastError();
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

  // The names CryptEnumProvidersW lists, and the type of the last.
  static std::vector<std::u16string> ProviderNames(DWORD* last_type = nullptr) {
    std::vector<std::u16string> names;
    DWORD type = 0;
    for (DWORD index = 0;; ++index) {
      char16_t name[128];
      DWORD size = sizeof name;
      if (!CryptEnumProvidersW(index, nullptr, 0, &type, name, &size)) break;
      names.emplace_back(name);
    }
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    if (last_type != nullptr) *last_type = type;
    return names;
  }

  // What giving `pin` to `provider` ends in: 0 when it is taken, else the error.
  static DWORD LogIn(HCRYPTPROV provider, const std::string& pin) {
    SetLastError(0);
    return CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(pin.c_str()),
                             0)
               ? 0
               : GetLastError();
  }

  // The tries the user PIN and the admin PIN have left.
  static std::pair<DWORD, DWORD> TriesLeft(LPCWSTR token = kToken) {
    DWORD pin = 99;
    DWORD admin = 99;
    EXPECT_TRUE(QLSignGetTokenPinTries(token, &pin, &admin)) << std::hex << GetLastError();
    return {pin, admin};
  }

  // The container "anna" of the token with a signature key pair.
  void PutAnnaKey() {
    (void)Import(Acquire(u"anna", CRYPT_NEWKEYSET), ReadBlob("anna-2048.sign.private.blob"),
                 CRYPT_EXPORTABLE);
  }

  // A handle of the key in "anna", its private key not opened yet.
  HCRYPTKEY AnnaKey() { return UserKey(Acquire(u"anna", 0), AT_SIGNATURE); }

  // Whether the private key behind `key` opens: a key opens its private key on its first use,
  // when the token has a session.
  static bool PrivateKeyOpens(HCRYPTKEY key) {
    Bytes out(4096);
    DWORD size = static_cast<DWORD>(out.size());
    return CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, out.data(), &size) != 0;
  }

  // No file under the platform folder holds `secret`.
  void ExpectInNoFile(std::span<const BYTE> secret) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (entry.is_regular_file()) {
        EXPECT_FALSE(Contains(ReadFile(entry.path()), secret)) << entry.path();
      }
    }
  }
};

TEST_F(Tokens, AreListedAfterTheSoftwareProviderAndAnswerToTheirNameInAnyAsciiCase) {
  DWORD type = 0;
  const std::vector<std::u16string> names = ProviderNames(&type);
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
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"test token", PROV_RSA_FULL, kPin, kAdminPin),
                    NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(MS_ENHANCED_PROV_W, PROV_RSA_FULL, kPin, kAdminPin),
                    NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"", PROV_RSA_FULL, kPin, kAdminPin), NTE_EXISTS);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"../../etc", 3, kPin, kAdminPin),
                    NTE_PROV_TYPE_NOT_DEF);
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

  // Neither the private exponent nor a PIN is in any file.
  ExpectInNoFile(std::span(blob).last(256));
  for (const char* secret : {kPin, kAdminPin}) ExpectInNoFile(AsBytes(secret));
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

TEST_F(Tokens, TheSoftwareProviderHasNoPin) {
  const HCRYPTPROV software = Acquire(nullptr, CRYPT_VERIFYCONTEXT, nullptr);
  EXPECT_FAILS_WITH(
      CryptSetProvParam(software, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0),
      NTE_BAD_TYPE);
}

// The token whose record QLSignEnumUnreadableTokenProviders lists at `index`, and why: nothing
// past the last.
std::optional<std::pair<std::u16string, DWORD>> UnreadableToken(DWORD index) {
  char16_t name[128];
  DWORD size = sizeof name;
  DWORD error = 0;
  if (!QLSignEnumUnreadableTokenProviders(index, &error, name, &size)) {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    return std::nullopt;
  }
  EXPECT_EQ(size, (std::u16string(name).size() + 1) * sizeof(char16_t));
  return std::make_pair(std::u16string(name), error);
}

// A damaged record leaves the token there but unusable: every call names the damage instead of
// calling the token absent, the listing of unreadable records names it, its name stays taken,
// and removing it frees the name.
TEST_F(Tokens, ADamagedRecordIsReportedAsSuchUntilTheTokenIsRemoved) {
  const std::filesystem::path folder = folder_ / "providers" / "token-test%0020token";
  struct Damage {
    const char* what;
    void (*apply)(Bytes& record);
  };
  const Damage damages[] = {
      {"cut in half", [](Bytes& record) { record.resize(record.size() / 2); }},
      {"cut by its last byte", [](Bytes& record) { record.pop_back(); }},
      {"emptied", [](Bytes& record) { record.clear(); }},
      {"a byte flipped in the middle", [](Bytes& record) { record[record.size() / 2] ^= 1; }},
      {"its checksum flipped", [](Bytes& record) { record.back() ^= 0x80; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    PutAnnaKey();
    Bytes record = ReadFile(folder / "token");
    ASSERT_FALSE(record.empty());
    damage.apply(record);
    WriteFile(folder / "token", record);

    HCRYPTPROV provider = 0;
    EXPECT_FAILS_WITH(
        CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
        NTE_KEYSET_ENTRY_BAD);
    EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, u"anna", kToken, PROV_RSA_FULL, 0),
                      NTE_KEYSET_ENTRY_BAD);
    DWORD left = 0;
    EXPECT_FAILS_WITH(QLSignGetTokenPinTries(kToken, &left, &left), NTE_KEYSET_ENTRY_BAD);
    EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, kPin, "5555"), NTE_KEYSET_ENTRY_BAD);
    const std::vector<std::u16string> names = ProviderNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), kToken), names.end());
    EXPECT_EQ(UnreadableToken(0),
              std::make_pair(std::u16string(u"test token"), DWORD(NTE_KEYSET_ENTRY_BAD)));
    EXPECT_EQ(UnreadableToken(1), std::nullopt);
    EXPECT_FAILS_WITH(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin), NTE_EXISTS);

    ASSERT_TRUE(QLSignRemoveTokenProvider(u"TEST TOKEN")) << std::hex << GetLastError();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(UnreadableToken(0), std::nullopt);
    EXPECT_FAILS_WITH(
        CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
        NTE_KEYSET_NOT_DEF);
    ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin));
    EXPECT_EQ(UnreadableToken(0), std::nullopt);
  }
}

// A record that is whole but not read for another reason (here, others may read it) is listed
// with that reason, and is not removed as a damaged one: its keys are still there.
TEST_F(Tokens, ARecordRefusedForItsModeIsListedButNotRemovedAsDamaged) {
  const std::filesystem::path record = folder_ / "providers" / "token-test%0020token" / "token";
  std::filesystem::permissions(record, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(UnreadableToken(0),
            std::make_pair(std::u16string(u"test token"), DWORD(ERROR_ACCESS_DENIED)));
  EXPECT_FAILS_WITH(QLSignRemoveTokenProvider(kToken), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::exists(record));

  std::filesystem::permissions(record, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(UnreadableToken(0), std::nullopt);
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{5}));
}

// Five wrong PINs in a row block the PIN, even for the right one; a right PIN before that resets
// the count. The count is on disk: a new process finds the PIN blocked as well.
TEST_F(Tokens, CountWrongPinsAndBlockThePinAfterFiveInARow) {
  const HCRYPTPROV provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{5}));
  for (DWORD left = 4; left >= 1; --left) {
    EXPECT_EQ(LogIn(provider, "0000"), DWORD(SCARD_W_WRONG_CHV));
    EXPECT_EQ(TriesLeft().first, left);
  }
  EXPECT_EQ(LogIn(provider, kPin), 0u);
  EXPECT_EQ(TriesLeft().first, 5u);

  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogIn(provider, "0000"), DWORD(SCARD_W_WRONG_CHV));
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{0}, DWORD{5}));
  EXPECT_EQ(LogIn(provider, kPin), DWORD(SCARD_W_CHV_BLOCKED));
  EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, kPin, "5555"), SCARD_W_CHV_BLOCKED);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HCRYPTPROV fresh = 0;
    const bool opened =
        CryptAcquireContextW(&fresh, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
    ::_exit(opened && LogIn(fresh, kPin) == SCARD_W_CHV_BLOCKED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not blocked in a new process";
}

// A PIN of a length no PIN has cannot be right: wrong, but no try is spent on it. A new PIN of such
// a length is refused before the old one is checked.
TEST_F(Tokens, PinsOutsideFourTo255BytesAreNeverRightAndNeverNew) {
  const HCRYPTPROV provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  const std::string too_long(256, '7');
  for (const std::string& pin : {std::string(), std::string("123"), too_long}) {
    EXPECT_EQ(LogIn(provider, pin), DWORD(SCARD_W_WRONG_CHV)) << pin.size();
    EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, kPin, pin.c_str()), SCARD_E_INVALID_CHV);
    EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, kAdminPin, pin.c_str()), SCARD_E_INVALID_CHV);
    EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"Other", PROV_RSA_FULL, pin.c_str(), kAdminPin),
                      SCARD_E_INVALID_CHV);
    EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"Other", PROV_RSA_FULL, kPin, pin.c_str()),
                      SCARD_E_INVALID_CHV);
  }
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{5}));
  HCRYPTPROV other = 0;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&other, nullptr, u"Other", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
      NTE_KEYSET_NOT_DEF);

  // The bounds themselves are PINs.
  const std::string longest(255, '7');
  ASSERT_TRUE(QLSignChangeTokenPin(kToken, kPin, longest.c_str())) << std::hex << GetLastError();
  EXPECT_EQ(LogIn(provider, longest), 0u);
  ASSERT_TRUE(QLSignChangeTokenPin(kToken, longest.c_str(), "4444")) << std::hex << GetLastError();
  EXPECT_EQ(LogIn(provider, "4444"), 0u);
}

// A changed PIN: the old one is wrong from then on, the new one right, and a session that the old
// PIN opened goes on. Neither PIN is in any file.
TEST_F(Tokens, AChangedPinTakesOverAndTheSessionGoesOn) {
  PutAnnaKey();
  const HCRYPTPROV provider = Acquire(u"anna", 0);
  ASSERT_EQ(LogIn(provider, kPin), 0u);
  EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, "0000", "5555-new"), SCARD_W_WRONG_CHV);
  EXPECT_EQ(TriesLeft().first, 4u);

  ASSERT_TRUE(QLSignChangeTokenPin(kToken, kPin, "5555-new")) << std::hex << GetLastError();
  EXPECT_EQ(TriesLeft().first, 5u);
  EXPECT_TRUE(PrivateKeyOpens(AnnaKey()));
  EXPECT_EQ(LogIn(provider, kPin), DWORD(SCARD_W_WRONG_CHV));
  EXPECT_FALSE(PrivateKeyOpens(AnnaKey()));
  EXPECT_EQ(LogIn(provider, "5555-new"), 0u);
  EXPECT_TRUE(PrivateKeyOpens(AnnaKey()));
  for (const char* secret : {kPin, kAdminPin, "5555-new"}) ExpectInNoFile(AsBytes(secret));
}

// The admin PIN unblocks the user PIN with a new one; a wrong admin PIN counts on its own
// counter.
TEST_F(Tokens, TheAdminPinUnblocksThePinWithANewOne) {
  PutAnnaKey();
  const HCRYPTPROV provider = Acquire(u"anna", 0);
  for (int i = 0; i < 5; ++i) (void)LogIn(provider, "0000");
  ASSERT_EQ(LogIn(provider, kPin), DWORD(SCARD_W_CHV_BLOCKED));

  EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, kPin, "6666-new"), SCARD_W_WRONG_CHV);
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{0}, DWORD{4}));
  ASSERT_TRUE(QLSignUnblockTokenPin(kToken, kAdminPin, "6666-new")) << std::hex << GetLastError();
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{5}));
  EXPECT_FALSE(PrivateKeyOpens(AnnaKey()));
  EXPECT_EQ(LogIn(provider, kPin), DWORD(SCARD_W_WRONG_CHV));
  EXPECT_EQ(LogIn(provider, "6666-new"), 0u);
  EXPECT_TRUE(PrivateKeyOpens(AnnaKey()));
  for (const char* secret : {kPin, kAdminPin, "6666-new"}) ExpectInNoFile(AsBytes(secret));
}

// Five wrong admin PINs block it for good; the user PIN goes on working.
TEST_F(Tokens, FiveWrongAdminPinsBlockItForGood) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, "0000", "6666-new"), SCARD_W_WRONG_CHV);
  }
  EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, kAdminPin, "6666-new"), SCARD_W_CHV_BLOCKED);
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{0}));
  EXPECT_EQ(LogIn(Acquire(nullptr, CRYPT_VERIFYCONTEXT), kPin), 0u);
  ASSERT_TRUE(QLSignChangeTokenPin(kToken, kPin, "7777-new")) << std::hex << GetLastError();
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{0}));
}

// Removal takes the containers and this process's session with it; a token made anew under the
// name has neither.
TEST_F(Tokens, RemovalTakesContainersAndSessionAndTheNameStartsAfresh) {
  PutAnnaKey();
  ASSERT_EQ(LogIn(Acquire(u"anna", 0), kPin), 0u);
  ASSERT_TRUE(PrivateKeyOpens(AnnaKey()));
  const HCRYPTKEY unopened = AnnaKey();

  ASSERT_TRUE(QLSignRemoveTokenProvider(u"TEST TOKEN")) << std::hex << GetLastError();
  EXPECT_FALSE(PrivateKeyOpens(unopened));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "providers" / "token-test%0020token"));
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, u"anna", kToken, PROV_RSA_FULL, 0),
                    NTE_KEYSET_NOT_DEF);
  EXPECT_FAILS_WITH(QLSignRemoveTokenProvider(kToken), NTE_KEYSET_NOT_DEF);

  ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin));
  EXPECT_TRUE(Enumerate(Acquire(nullptr, CRYPT_VERIFYCONTEXT)).empty());
  EXPECT_FAILS_WITH(CryptAcquireContextW(&provider, u"anna", kToken, PROV_RSA_FULL, 0),
                    NTE_BAD_KEYSET);
}

// A removal stopped after its first step leaves the token's folder set aside: no token is seen
// there, and the next token made clears it away.
TEST_F(Tokens, AHalfRemovedTokenIsNoTokenAndIsClearedAway) {
  PutAnnaKey();
  const std::filesystem::path providers = folder_ / "providers";
  std::filesystem::rename(providers / "token-test%0020token", providers / ".removed-0123");
  HCRYPTPROV provider = 0;
  EXPECT_FAILS_WITH(
      CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
      NTE_KEYSET_NOT_DEF);
  const std::vector<std::u16string> names = ProviderNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), kToken), names.end());

  ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin));
  EXPECT_TRUE(Enumerate(Acquire(nullptr, CRYPT_VERIFYCONTEXT)).empty());
  EXPECT_FALSE(std::filesystem::exists(providers / ".removed-0123"));
}

// The administration calls answer for an unknown token as CryptAcquireContextW does, and refuse
// null arguments.
TEST_F(Tokens, AdministrationCallsRefuseUnknownTokensAndNullArguments) {
  DWORD left = 0;
  for (LPCWSTR name : {u"No Such Token", QLSIGN_SOFTWARE_PROV, u""}) {
    EXPECT_FAILS_WITH(QLSignChangeTokenPin(name, kPin, "5555"), NTE_KEYSET_NOT_DEF);
    EXPECT_FAILS_WITH(QLSignUnblockTokenPin(name, kAdminPin, "5555"), NTE_KEYSET_NOT_DEF);
    EXPECT_FAILS_WITH(QLSignRemoveTokenProvider(name), NTE_KEYSET_NOT_DEF);
    EXPECT_FAILS_WITH(QLSignGetTokenPinTries(name, &left, &left), NTE_KEYSET_NOT_DEF);
  }
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"Other", PROV_RSA_FULL, kPin, nullptr),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignAddTokenProvider(u"Other", PROV_RSA_FULL, nullptr, kAdminPin),
                    ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignChangeTokenPin(nullptr, kPin, "5555"), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, nullptr, "5555"), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignChangeTokenPin(kToken, kPin, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, nullptr, "5555"), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignUnblockTokenPin(kToken, kAdminPin, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignRemoveTokenProvider(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignGetTokenPinTries(kToken, nullptr, &left), ERROR_INVALID_PARAMETER);
  EXPECT_FAILS_WITH(QLSignGetTokenPinTries(kToken, &left, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(TriesLeft(), std::make_pair(DWORD{5}, DWORD{5}));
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
          CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key) &&
          CryptDestroyKey(key) && CryptReleaseContext(provider, 0);
      // Released: a container whose maker ended without finishing it would count as never made.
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
