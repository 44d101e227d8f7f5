// QLSignGetPfxKeyType against OpenSSL's own reading of the same files (PKCS12_parse), for the
// key types the providers hold and those they refuse, and files of OpenSSL, GnuTLS and NSS.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "common/fixture_bytes.h"
#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "openssl/openssl_owners.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

// Asks QLSignGetPfxKeyType for the name of the key in a PFX and compares it with a fixed name and,
// where a narrow password is given, with the name OpenSSL finds. KeyType wraps the two-step call,
// first for the size and then for the text, while OpenSslKeyType builds the same form of name from
// the parsed key. The other tests call the function directly to check its error codes and how it
// treats a short buffer.
constexpr char16_t kPassword[] = u"Test-1234";

Bytes ReadFixture(const std::string& name) {
  return qlsign::test::FixtureBytes(name);
}

// The blob points into bytes and copies nothing, so the vector must outlive it.
CRYPT_DATA_BLOB BlobOf(const Bytes& bytes) {
  return {static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

std::optional<std::string> KeyType(const Bytes& pfx, LPCWSTR password) {
  const CRYPT_DATA_BLOB blob = BlobOf(pfx);
  DWORD size = 0;
  if (!QLSignGetPfxKeyType(&blob, password, nullptr, &size)) return std::nullopt;
  // The reported size includes the terminating null, so the string is one character too long until
  // pop_back removes it. For "RSA" the size is 4.
  std::string type(size, '\0');
  if (!QLSignGetPfxKeyType(&blob, password, type.data(), &size)) return std::nullopt;
  EXPECT_EQ(size, type.size());
  EXPECT_EQ(type.back(), '\0');
  type.pop_back();
  return type;
}

// OpenSSL's name of the key that PKCS12_parse finds, with its curve, as the tool once printed it.
std::string OpenSslKeyType(const Bytes& pfx, const char* password) {
  const unsigned char* cursor = pfx.data();
  const cryptoapi::Pkcs12Ptr file(d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())));
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  const bool parsed =
      file != nullptr && PKCS12_parse(file.get(), password, &key, &certificate, &others) == 1;
  // The owners take over the parsed objects before the early return below, so neither is leaked
  // when no key is found.
  const cryptoapi::PkeyPtr ownedKey(key);
  const cryptoapi::CertificatePtr ownedCertificate(certificate);
  sk_X509_pop_free(others, X509_free);
  // The outcome is known by now; errors left by this parse would otherwise show up in the caller's
  // check of the queue.
  ERR_clear_error();
  if (!parsed || key == nullptr) return "(none)";
  std::string name = EVP_PKEY_get0_type_name(key);
  char curve[80] = {};
  // A key without a named group, such as RSA, makes this call fail and keeps the bare type name.
  // An EC key on prime256v1 becomes "EC (prime256v1)".
  if (EVP_PKEY_get_group_name(key, curve, sizeof curve, nullptr) == 1) {
    name += " (" + std::string(curve) + ")";
  }
  return name;
}

class PfxKeyType : public PlatformFolderTest {};

TEST_F(PfxKeyType, NamesTheKeyAsOpenSslDoes) {
  const struct {
    const char* file;
    const char16_t* password;
    const char* narrowPassword;  // null: OpenSSL's default context lacks the legacy ciphers
    const char* type;
  } cases[] = {
      {"pki/brixholt-sign-anna.pfx", kPassword, "Test-1234", "RSA"},
      {"pki/brixholt-sign-anna-legacy.pfx", kPassword, nullptr, "RSA"},
      {"pki/pfx-variants/empty-password.pfx", u"", "", "RSA"},
      {"pki/pfx-variants/empty-password.pfx", nullptr, "", "RSA"},
      {"peers/certtool-anna.pfx", kPassword, "Test-1234", "RSA"},
      {"peers/nss-anna.p12", kPassword, "Test-1234", "RSA"},
      {"peers/openssl-ec-eva.pfx", kPassword, "Test-1234", "EC (prime256v1)"},
      {"peers/openssl-ed25519-edda.pfx", kPassword, "Test-1234", "ED25519"},
  };
  for (const auto& c : cases) {
    const Bytes pfx = ReadFixture(c.file);
    EXPECT_EQ(KeyType(pfx, c.password), std::optional<std::string>(c.type)) << c.file;
    // Without a narrow password only the fixed name is checked.
    if (c.narrowPassword != nullptr) {
      EXPECT_EQ(OpenSslKeyType(pfx, c.narrowPassword), c.type) << c.file;
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << c.file;
  }
}

TEST_F(PfxKeyType, FailsAsTheImportDoes) {
  const Bytes anna = ReadFixture("pki/brixholt-sign-anna.pfx");
  const Bytes certificatesOnly = ReadFixture("pki/pfx-variants/certificates-only.pfx");
  const Bytes bomb = ReadFixture("pki/pfx-variants/key-iterations-2147483647.pfx");
  const Bytes text{'n', 'o', ' ', 'P', 'F', 'X'};
  const struct {
    const char* label;
    const Bytes& file;
    const char16_t* password;
    DWORD code;
  } failures[] = {
      {"wrong password", anna, u"Test-1235", ERROR_INVALID_PASSWORD},
      {"no password", anna, nullptr, ERROR_INVALID_PASSWORD},
      {"no private key", certificatesOnly, kPassword, CRYPT_E_NOT_FOUND},
      {"iteration bomb", bomb, kPassword, CRYPT_E_BAD_ENCODE},
      {"not a PFX", text, kPassword, CRYPT_E_ASN1_BADTAG},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.label);
    const CRYPT_DATA_BLOB blob = BlobOf(failure.file);
    DWORD size = 0;
    // The buffer is null, so these codes must already come from the size query.
    EXPECT_FAILS_WITH(QLSignGetPfxKeyType(&blob, failure.password, nullptr, &size), failure.code);
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
  DWORD size = 0;
  // Both the blob and the size pointer are required; a null type buffer alone is the valid way to
  // ask for the size.
  EXPECT_FAILS_WITH(QLSignGetPfxKeyType(nullptr, kPassword, nullptr, &size),
                    ERROR_INVALID_PARAMETER);
  const CRYPT_DATA_BLOB blob = BlobOf(anna);
  EXPECT_FAILS_WITH(QLSignGetPfxKeyType(&blob, kPassword, nullptr, nullptr),
                    ERROR_INVALID_PARAMETER);
}

TEST_F(PfxKeyType, AShortBufferGetsTheSizeAndKeepsItsBytes) {
  const Bytes ec = ReadFixture("peers/openssl-ec-eva.pfx");
  const CRYPT_DATA_BLOB blob = BlobOf(ec);
  // sizeof counts the literal's terminating null: 15 characters make 16, so the first call below
  // is told 15 and is one byte short.
  const DWORD needed = sizeof "EC (prime256v1)";
  char buffer[needed] = {};
  DWORD size = needed - 1;
  EXPECT_FAILS_WITH(QLSignGetPfxKeyType(&blob, kPassword, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, needed);
  // The buffer began as zeros, so a name cut to fit would show here.
  EXPECT_EQ(buffer[0], '\0');
  // The failed call left the needed size in size, which now serves as the capacity for the second
  // try.
  EXPECT_TRUE(QLSignGetPfxKeyType(&blob, kPassword, buffer, &size));
  EXPECT_EQ(size, needed);
  EXPECT_STREQ(buffer, "EC (prime256v1)");
}

}  // namespace
}  // namespace qlsign::test
