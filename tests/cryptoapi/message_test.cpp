// Signed messages of the POSIX CryptoAPI subset checked by an independent implementation: every
// message CryptSignMessage makes verifies with OpenSSL's command line (`openssl smime -verify`
// and `openssl cms -verify`, certificate chains not checked), which gives back the data. And a
// token's key signs only after its PIN was given. Each test has a platform folder of its own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/key_container_calls.h"
#include "container_test_support.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr char16_t kContainer[] = u"message signer";
constexpr char16_t kToken[] = u"Message Token";
constexpr char kPin[] = "4711-pin";
constexpr char kAdminPin[] = "4711-admin";

Bytes Fixture(const std::string& name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + name);
}

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

bool OpenSslAvailable() {
  return std::system("openssl version >/dev/null 2>&1") == 0;
}

struct Attribute {
  const char* type;
  std::vector<Bytes> values;
};

// What a test asks CryptSignMessage for, beside the signer.
struct Request {
  const char* name;
  std::vector<Bytes> items;
  bool detached = false;
  const char* hash = szOID_OIWSEC_sha1;
  bool with_ca_certificate = false;
  std::vector<Attribute> authenticated = {};
  std::vector<Attribute> unauthenticated = {};
};

void PrintTo(const Request& request, std::ostream* out) {
  *out << request.name;
}

// CRYPT_ATTRIBUTE records pointing into `attributes`, which outlives them.
class AttributeRecords {
 public:
  explicit AttributeRecords(const std::vector<Attribute>& attributes) {
    for (const Attribute& attribute : attributes) {
      std::vector<CRYPT_ATTR_BLOB>& blobs = blobs_.emplace_back();
      for (const Bytes& value : attribute.values) {
        blobs.push_back({static_cast<DWORD>(value.size()), const_cast<BYTE*>(value.data())});
      }
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      records_.push_back({const_cast<LPSTR>(attributes[i].type),
                          static_cast<DWORD>(blobs_[i].size()), blobs_[i].data()});
    }
  }
  [[nodiscard]] DWORD count() const { return static_cast<DWORD>(records_.size()); }
  [[nodiscard]] CRYPT_ATTRIBUTE* get() { return records_.empty() ? nullptr : records_.data(); }

 private:
  std::vector<std::vector<CRYPT_ATTR_BLOB>> blobs_;
  std::vector<CRYPT_ATTRIBUTE> records_;
};

class MessageSigning : public ContainerHandlesTest {
 protected:
  void TearDown() override {
    if (signer_ != nullptr) CertFreeCertificateContext(signer_);
    if (ca_ != nullptr) CertFreeCertificateContext(ca_);
    if (store_ != nullptr) CertCloseStore(store_, 0);
    ContainerHandlesTest::TearDown();
  }

  // brixholt-sign-anna in "MY" with its key in `container` of `provider`.
  // `info_flags` are the key provider info's flags.
  void PutSigner(LPCWSTR provider, const char16_t* container, DWORD flags = CRYPT_NEWKEYSET,
                 DWORD info_flags = 0) {
    const HCRYPTPROV made = Acquire(container, flags, provider);
    ASSERT_NE(made, 0u);
    Import(made, Fixture("blobs/anna-2048.sign.private.blob"), 0);
    char name[kContainerNameBuffer] = {};
    DWORD size = sizeof name;
    ASSERT_TRUE(CryptGetProvParam(made, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &size, 0));
    container_name_ = std::u16string(name, name + size - 1);
    store_ = OpenMy();
    ASSERT_NE(store_, nullptr);
    const Bytes der = Fixture("pki/brixholt-sign-anna.cer");
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW,
                                                 &signer_));
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container_name_.data();
    info.pwszProvName = const_cast<LPWSTR>(provider);
    info.dwProvType = PROV_RSA_FULL;
    info.dwFlags = info_flags;
    info.dwKeySpec = AT_SIGNATURE;
    ASSERT_TRUE(CertSetCertificateContextProperty(signer_, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    const Bytes ca = Fixture("pki/brixholt-ca.cer");
    ca_ = CertCreateCertificateContext(X509_ASN_ENCODING, ca.data(), static_cast<DWORD>(ca.size()));
    ASSERT_NE(ca_, nullptr);
  }

  // Signs as `request` says: a size query, then the message. Empty on failure.
  Bytes Sign(const Request& request, DWORD flags = 0) {
    PCCERT_CONTEXT certificates[] = {signer_, ca_};
    AttributeRecords authenticated(request.authenticated);
    AttributeRecords unauthenticated(request.unauthenticated);
    CRYPT_SIGN_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgEncodingType = kEncoding;
    parameters.pSigningCert = signer_;
    parameters.HashAlgorithm.pszObjId = const_cast<LPSTR>(request.hash);
    parameters.cMsgCert = request.with_ca_certificate ? 2 : 1;
    parameters.rgpMsgCert = certificates;
    parameters.cAuthAttr = authenticated.count();
    parameters.rgAuthAttr = authenticated.get();
    parameters.cUnauthAttr = unauthenticated.count();
    parameters.rgUnauthAttr = unauthenticated.get();
    parameters.dwFlags = flags;
    std::vector<const BYTE*> items;
    std::vector<DWORD> sizes;
    for (const Bytes& item : request.items) {
      items.push_back(item.data());
      sizes.push_back(static_cast<DWORD>(item.size()));
    }
    const auto count = static_cast<DWORD>(items.size());
    const BOOL detached = request.detached ? TRUE : FALSE;
    DWORD size = 0;
    if (!CryptSignMessage(&parameters, detached, count, items.data(), sizes.data(), nullptr,
                          &size)) {
      ADD_FAILURE() << "size query: " << std::hex << GetLastError();
      return {};
    }
    Bytes message(size);
    if (!CryptSignMessage(&parameters, detached, count, items.data(), sizes.data(), message.data(),
                          &size)) {
      return {};
    }
    message.resize(size);
    return message;
  }

  // What `openssl COMMAND -verify` gives back for `message` (with `content` beside a detached
  // one), or nothing when it refuses the message.
  std::optional<Bytes> OpenSslVerified(const char* command, const Bytes& message,
                                       const Bytes* content = nullptr) {
    const std::filesystem::path in = root_ / "message.p7s";
    const std::filesystem::path data = root_ / "data";
    const std::filesystem::path out = root_ / "verified";
    WriteFile(in, message);
    std::string line = std::string("openssl ") + command +
                       " -verify -inform DER -noverify -binary -in '" + in.string() + "' -out '" +
                       out.string() + "'";
    if (content != nullptr) {
      WriteFile(data, *content);
      line += " -content '" + data.string() + "'";
    }
    line += " 2>/dev/null";
    if (std::system(line.c_str()) != 0) return std::nullopt;
    return ReadFile(out);
  }

  std::u16string container_name_;
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT signer_ = nullptr;
  PCCERT_CONTEXT ca_ = nullptr;
};

Bytes Concatenated(const std::vector<Bytes>& items) {
  Bytes all;
  for (const Bytes& item : items) all.insert(all.end(), item.begin(), item.end());
  return all;
}

Bytes RandomBytes(std::size_t size) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (BYTE& b : bytes) b = static_cast<BYTE>(byte(generator));
  return bytes;
}

class MessagesForOpenSsl : public MessageSigning, public ::testing::WithParamInterface<Request> {};

TEST_P(MessagesForOpenSsl, VerifyWithOpenSslAndGiveBackTheData) {
  if (!OpenSslAvailable()) GTEST_SKIP() << "no openssl command line to check the messages with";
  PutSigner(QLSIGN_SOFTWARE_PROV, kContainer);
  const Request& request = GetParam();
  const Bytes message = Sign(request);
  ASSERT_FALSE(message.empty()) << std::hex << GetLastError();
  const Bytes data = Concatenated(request.items);
  const Bytes* content = request.detached ? &data : nullptr;
  for (const char* command : {"smime", "cms"}) {
    const std::optional<Bytes> verified = OpenSslVerified(command, message, content);
    ASSERT_TRUE(verified.has_value()) << "openssl " << command << " refused the message";
    EXPECT_EQ(*verified, data) << command;
  }
}

// UTCTime 200101000000Z; a UTF8String and an INTEGER.
const Bytes kSigningTime = {0x17, 0x0d, '2', '0', '0', '1', '0', '1',
                            '0',  '0',  '0', '0', '0', '0', 'Z'};
const Bytes kText = {0x0c, 0x03, 'a', 'b', 'c'};
const Bytes kFive = {0x02, 0x01, 0x05};

INSTANTIATE_TEST_SUITE_P(
    Requests, MessagesForOpenSsl,
    ::testing::Values(Request{.name = "AsTheLibraryAsks", .items = {AsBytes("1234567890")}},
                      Request{
                          .name = "Md5", .items = {AsBytes("1234567890")}, .hash = szOID_RSA_MD5},
                      // Long enough for lengths of three octets.
                      Request{.name = "LargeContent", .items = {RandomBytes(70000)}},
                      Request{.name = "WithTheCaCertificate",
                              .items = {AsBytes("1234567890")},
                              .with_ca_certificate = true},
                      Request{.name = "Detached",
                              .items = {AsBytes("12345"), AsBytes("67890"), RandomBytes(300)},
                              .detached = true},
                      Request{.name = "AuthenticatedAttributes",
                              .items = {AsBytes("1234567890")},
                              .authenticated = {{szOID_RSA_signingTime, {kSigningTime}},
                                                {"1.2.3.4.5", {kText, kFive}}}},
                      Request{.name = "UnauthenticatedAttributes",
                              .items = {AsBytes("1234567890")},
                              .unauthenticated = {{"1.2.3.4.6", {kFive}}}}),
    [](const ::testing::TestParamInfo<Request>& info) { return info.param.name; });

// A token's key is found and measured without its PIN, but signs only after the PIN was given.
// The key provider info makes the key's context silent (CRYPT_SILENT), as
// CRYPT_MESSAGE_SILENT_KEYSET_FLAG does, so nobody is asked for the PIN either way.
TEST_F(MessageSigning, ATokenKeySignsOnlyAfterThePin) {
  ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin))
      << std::hex << GetLastError();
  PutSigner(kToken, kContainer, CRYPT_NEWKEYSET, CRYPT_SILENT);
  const Request request{.name = "token", .items = {AsBytes("1234567890")}};
  const Bytes expected = Fixture("messages/anna-wine.p7s");
  for (const DWORD flags : {DWORD{0}, DWORD{CRYPT_MESSAGE_SILENT_KEYSET_FLAG}}) {
    SetLastError(0);
    EXPECT_TRUE(Sign(request, flags).empty());
    EXPECT_EQ(GetLastError(), DWORD(SCARD_W_CANCELLED_BY_USER)) << flags;
  }
  const HCRYPTPROV token = Acquire(container_name_.c_str(), CRYPT_SILENT, kToken);
  ASSERT_TRUE(CryptSetProvParam(token, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0))
      << std::hex << GetLastError();
  EXPECT_EQ(Sign(request), expected);
}

CRYPT_VERIFY_MESSAGE_PARA VerifyParameters() {
  CRYPT_VERIFY_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgAndCertEncodingType = kEncoding;
  return parameters;
}

// The content decoded into the message's own buffer, over the header that precedes it.
TEST_F(MessageSigning, ContentDecodesIntoTheMessagesOwnBuffer) {
  PutSigner(QLSIGN_SOFTWARE_PROV, kContainer);
  const Bytes data = RandomBytes(3000);  // longer than the header before it
  Bytes message = Sign(Request{.name = "long", .items = {data}});
  ASSERT_FALSE(message.empty());
  CRYPT_VERIFY_MESSAGE_PARA parameters = VerifyParameters();
  auto size = static_cast<DWORD>(message.size());
  ASSERT_TRUE(CryptVerifyMessageSignature(&parameters, 0, message.data(), size, message.data(),
                                          &size, nullptr))
      << std::hex << GetLastError();
  EXPECT_EQ(Bytes(message.begin(), message.begin() + size), data);
}

// A caller's buffer that changes while it is verified (another thread writing to it) must never
// leave a changed message remembered as verified: the changed message, asked for on its own
// afterwards, still fails.
TEST(MessageVerification, AMessageChangedDuringVerificationIsNeverTakenAsVerified) {
  const Bytes original = Fixture("messages/anna-wine.p7s");
  const Bytes other = Fixture("messages/anna-sha1-noattr.p7s");
  const Bytes content = AsBytes("1234567890");
  const auto at = static_cast<std::size_t>(
      std::search(original.begin(), original.end(), content.begin(), content.end()) -
      original.begin() + 3);
  ASSERT_LT(at, original.size());
  Bytes changed = original;
  changed[at] ^= 0x01;
  CRYPT_VERIFY_MESSAGE_PARA parameters = VerifyParameters();
  const auto verifies = [&](Bytes& message) {
    DWORD size = 0;
    return CryptVerifyMessageSignature(&parameters, 0, message.data(),
                                       static_cast<DWORD>(message.size()), nullptr, &size,
                                       nullptr) == TRUE;
  };
  for (int attempt = 0; attempt < 300; ++attempt) {
    Bytes forgettable = other;
    ASSERT_TRUE(verifies(forgettable));  // the remembered message is another one
    Bytes shared = original;
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      volatile BYTE* const target = shared.data() + at;
      started = true;
      while (!stop.load(std::memory_order_relaxed)) *target = static_cast<BYTE>(*target ^ 0x01);
    });
    while (!started) std::this_thread::yield();
    (void)verifies(shared);
    stop = true;
    writer.join();
    Bytes probe = changed;
    ASSERT_FALSE(verifies(probe)) << "after " << attempt + 1 << " attempts";
  }
}

// Identifier octets whose constructed bit contradicts DER (a constructed OCTET STRING, a primitive
// SEQUENCE) make no signed message, though the signed bytes are untouched.
TEST(MessageVerification, ElementsInAFormDerDoesNotGiveThemAreRefused) {
  const Bytes original = Fixture("messages/anna-wine.p7s");
  const Bytes content = AsBytes("1234567890");
  const auto content_at = static_cast<std::size_t>(
      std::search(original.begin(), original.end(), content.begin(), content.end()) -
      original.begin());
  ASSERT_GE(content_at, 2u);
  struct Case {
    const char* what;
    std::size_t at;
    BYTE from;
    BYTE to;
  };
  for (const Case c : {Case{"constructed OCTET STRING", content_at - 2, 0x04, 0x24},
                       Case{"primitive SEQUENCE", 0, 0x30, 0x10}}) {
    Bytes message = original;
    ASSERT_EQ(message[c.at], c.from) << c.what;
    message[c.at] = c.to;
    CRYPT_VERIFY_MESSAGE_PARA parameters = VerifyParameters();
    DWORD size = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptVerifyMessageSignature(&parameters, 0, message.data(),
                                             static_cast<DWORD>(message.size()), nullptr, &size,
                                             nullptr))
        << c.what;
    EXPECT_EQ(GetLastError(), DWORD(CRYPT_E_ASN1_BADTAG)) << c.what;
  }
}

// A digest the platform does not serve (here SHA3-256, in place of the signer's SHA-256) is an
// unknown algorithm, not a bad signature.
TEST(MessageVerification, AnUnservedDigestIsAnUnknownAlgorithm) {
  Bytes message = Fixture("messages/anna-sha256-noattr.p7s");
  const Bytes sha256 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  const auto at = std::find_end(message.begin(), message.end(), sha256.begin(), sha256.end());
  ASSERT_NE(at, message.end());
  *(at + static_cast<std::ptrdiff_t>(sha256.size()) - 1) = 0x08;
  CRYPT_VERIFY_MESSAGE_PARA parameters = VerifyParameters();
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(CryptVerifyMessageSignature(
      &parameters, 0, message.data(), static_cast<DWORD>(message.size()), nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(CRYPT_E_UNKNOWN_ALGO));
}

}  // namespace
}  // namespace qlsign::test
