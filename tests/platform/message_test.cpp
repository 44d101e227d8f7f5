// PKCS #7 signed messages through the platform's calls only (CryptSignMessage and
// CryptVerifyMessageSignature): on POSIX against cryptoapi/, on Windows and under Wine against
// crypt32. Signatures are deterministic, so a message signed here is compared byte for byte with
// the committed message that Wine's CryptSignMessage made from the same key and data, and with
// OpenSSL's; OpenSSL's messages, with and without authenticated attributes, verify here. Where
// Wine's verification differs from what Windows documents (messages with two signers, the signer
// index past the last signer, the size after a short buffer, the message digest attribute), the
// test skips under Wine with that reason.
#include <algorithm>
#include <cstring>
#include <ios>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

using platform::ScopedHCERTSTORE;
using platform::ScopedPCCERT_CONTEXT;

// Signs and verifies PKCS #7 messages through the CryptoAPI calls and compares the results with
// committed messages. Sign and Verify wrap the size-query-then-fill sequence and return the
// outcome, the error code and the bytes, so most tests only compare fields. SignerInStore prepares
// a certificate in the personal store and, where a test needs it, a key container that the
// certificate's properties name. The verification tests need neither, as they work on fixture
// messages, whole, changed or cut short. Filled buffers and preset sizes show what a failing call
// wrote.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kAlgorithmOffset = 4;  // of aiKeyAlg in a key blob
constexpr BYTE kSentinel = 0xCC;
// Preset for output sizes, so that a call which never writes its size is not mistaken for one that
// reports zero.
constexpr DWORD kUntouched = 0xDEADBEEF;
const std::string kData = "1234567890";

// Fails the test on a missing or empty fixture, which would otherwise surface later as a puzzling
// decoder error.
Bytes Message(const std::string& name) {
  const Bytes bytes = ReadFixture("messages/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

Bytes Encoded(PCCERT_CONTEXT context) {
  return Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
}

// The first position of `needle` in `haystack` (which holds it).
std::size_t Find(const Bytes& haystack, const Bytes& needle) {
  // If the needle is absent the test fails and the result is haystack.size(), one past the last
  // index; used alone with at(), that throws instead of changing a wrong byte.
  const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  EXPECT_NE(at, haystack.end());
  return static_cast<std::size_t>(at - haystack.begin());
}

std::size_t FindLast(const Bytes& haystack, const Bytes& needle) {
  const auto at = std::find_end(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  EXPECT_NE(at, haystack.end());
  return static_cast<std::size_t>(at - haystack.begin());
}

// The context of `der` in the open personal store, or none.
ScopedPCCERT_CONTEXT FindInStore(HCERTSTORE store, const Bytes& der) {
  // Each enumeration call frees the context passed to it, so a loop that runs to its end leaves
  // nothing to release.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    if (Encoded(c) == der) {
      // The duplicate gives the caller a reference of its own. Leaving the loop early means no
      // further call frees c, so it is freed here.
      ScopedPCCERT_CONTEXT found(CertDuplicateCertificateContext(c));
      CertFreeCertificateContext(c);
      return found;
    }
  }
  return ScopedPCCERT_CONTEXT();
}

// The signing parameters exactly as the library fills them.
CRYPT_SIGN_MESSAGE_PARA LibrarySignParameters(PCCERT_CONTEXT& signer) {
  CRYPT_SIGN_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgEncodingType = kEncoding;
  parameters.pSigningCert = signer;
  parameters.HashAlgorithm.pszObjId = const_cast<LPSTR>(szOID_OIWSEC_sha1);
  parameters.cMsgCert = 1;
  parameters.rgpMsgCert = &signer;
  return parameters;
}

// The result of Sign: message is empty unless succeeded is set, and error is then 0.
struct Signed {
  BOOL succeeded = FALSE;
  DWORD error = 0;
  Bytes message;
};

// A size query, then the message into a buffer of that size.
Signed Sign(CRYPT_SIGN_MESSAGE_PARA& parameters, const std::vector<Bytes>& items,
            BOOL detached = FALSE) {
  // CryptSignMessage takes the items as two parallel arrays, one of addresses and one of lengths.
  // Only addresses are stored, so items must not change before both calls are done.
  std::vector<const BYTE*> pointers;
  std::vector<DWORD> sizes;
  for (const Bytes& item : items) {
    pointers.push_back(item.data());
    sizes.push_back(static_cast<DWORD>(item.size()));
  }
  const auto count = static_cast<DWORD>(items.size());
  Signed result;
  DWORD size = 0;
  // Clears the code of earlier calls, so that the error recorded on failure belongs to this one.
  SetLastError(0);
  if (!CryptSignMessage(&parameters, detached, count, pointers.data(), sizes.data(), nullptr,
                        &size)) {
    result.error = GetLastError();
    return result;
  }
  result.message.assign(size, kSentinel);
  result.succeeded = CryptSignMessage(&parameters, detached, count, pointers.data(), sizes.data(),
                                      result.message.data(), &size);
  result.error = result.succeeded ? 0 : GetLastError();
  // The size query may ask for more room than the message takes, so the buffer is cut to the size
  // written; after a failure it is emptied.
  result.message.resize(result.succeeded ? size : 0);
  return result;
}

// No provider and no callback for finding the signer's certificate are set, so it has to come from
// the message itself. This is why the message without certificates fails with CRYPT_E_NOT_FOUND
// below.
CRYPT_VERIFY_MESSAGE_PARA LibraryVerifyParameters() {
  CRYPT_VERIFY_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgAndCertEncodingType = kEncoding;
  return parameters;
}

// The result of Verify. Content and signer mean something only when succeeded is set: after a
// failed second call, content may still hold the fill.
struct Verified {
  BOOL succeeded = FALSE;
  DWORD error = 0;
  Bytes content;
  Bytes signer;  // the DER of the signer's certificate
};

// As the library verifies: a size query, then the content and the signer's certificate.
Verified Verify(const Bytes& message, DWORD signer_index = 0) {
  CRYPT_VERIFY_MESSAGE_PARA parameters = LibraryVerifyParameters();
  Verified result;
  DWORD size = kUntouched;
  SetLastError(0);
  // The size query verifies the message too, so a bad signature usually ends here, before any
  // buffer is allocated.
  if (!CryptVerifyMessageSignature(&parameters, signer_index, message.data(),
                                   static_cast<DWORD>(message.size()), nullptr, &size, nullptr)) {
    result.error = GetLastError();
    return result;
  }
  result.content.assign(size, kSentinel);
  PCCERT_CONTEXT signer = nullptr;
  // Here size is the room on the way in and the length written on the way out.
  result.succeeded = CryptVerifyMessageSignature(&parameters, signer_index, message.data(),
                                                 static_cast<DWORD>(message.size()),
                                                 result.content.data(), &size, &signer);
  result.error = result.succeeded ? 0 : GetLastError();
  // A certificate is handed out exactly when the call succeeds. It belongs to the caller, who must
  // free it.
  EXPECT_EQ(signer != nullptr, result.succeeded != FALSE);
  if (signer != nullptr) {
    result.signer = Encoded(signer);
    EXPECT_TRUE(CertFreeCertificateContext(signer));
  }
  if (result.succeeded) {
    // Unlike the size for signing, the content size from the query has to be exact.
    EXPECT_EQ(size, result.content.size());
  }
  return result;
}

Bytes DataBytes() {
  return AsBytes(kData);
}

// --- signing ---

// brixholt-sign-anna in "MY" with key provider info naming a container that holds its key with
// the key spec of the test, as the platform's fixture recipe puts it there.
class SignerInStore : public PersonalStoreFixture {
 protected:
  // Sets up everything signing needs, in order: the key in a container, the certificate in the
  // store, then the property that links the certificate to the container.
  void PutSigner(DWORD spec) {
    Bytes blob = ReadFixture("containers/brixholt-sign-anna.keyx.private.blob");
    ASSERT_GT(blob.size(), kAlgorithmOffset + sizeof(ALG_ID));
    // The fixture blob holds a key-exchange key, and the algorithm in its header decides which
    // slot the import fills. Rewriting that field puts the same key in the signature slot, so both
    // key specs must give identical messages.
    if (spec == AT_SIGNATURE) {
      const ALG_ID algorithm = CALG_RSA_SIGN;
      std::memcpy(blob.data() + kAlgorithmOffset, &algorithm, sizeof algorithm);
    }
    container_ = std::make_unique<Container>(kContainer);
    ASSERT_NE(container_->get(), 0u);
    ASSERT_TRUE(ImportKey(container_->get(), blob, 0));

    PutWithoutKey("brixholt-sign-anna");
    // Names the key by container, provider and spec. The spec must match the slot filled above, or
    // signing would look in an empty one.
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = const_cast<LPWSTR>(kContainer);
    info.pwszProvName = const_cast<LPWSTR>(MS_ENHANCED_PROV_W);
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = spec;
    ASSERT_TRUE(
        CertSetCertificateContextProperty(signer_.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info))
        << std::hex << GetLastError();
  }

  // The certificate in "MY" without key provider info, as the signer.
  void PutWithoutKey(const char* name) {
    Put({name});
    // Opened after Put, so that the certificate just placed there is found.
    store_.reset(CertOpenSystemStoreW(0, PersonalStoreName()));
    ASSERT_TRUE(store_);
    signer_ = FindInStore(store_.get(), PkiCertificate(name));
    ASSERT_TRUE(signer_);
  }

  // Releases the certificate before its store, then the container, and leaves the base class for
  // last.
  void TearDown() override {
    signer_.reset();
    store_.reset();
    container_.reset();
    PersonalStoreFixture::TearDown();
  }

  // The parameters refer to `signer`, which must outlive them.
  CRYPT_SIGN_MESSAGE_PARA Parameters() {
    // The parameters keep the address of a pointer, and signer_.get() is only a temporary value,
    // so it is stored in a member that lives as long as the test.
    signer_pointer_ = signer_.get();
    return LibrarySignParameters(signer_pointer_);
  }

  static constexpr const WCHAR* kContainer = PLATFORM_TEXT("qlsign-message-signer");
  std::unique_ptr<Container> container_;
  ScopedHCERTSTORE store_;
  ScopedPCCERT_CONTEXT signer_;
  PCCERT_CONTEXT signer_pointer_ = nullptr;
};

class MessageSigning : public SignerInStore, public ::testing::WithParamInterface<DWORD> {
 protected:
  // If PutSigner fails fatally, the test body does not run and never signs with half a setup.
  void SetUp() override { PutSigner(GetParam()); }
};

// As the library asks, and with the digest's parameters given explicitly (NULL, what the
// platform writes for none), and with MD5: the platform's message, and OpenSSL's.
TEST_P(MessageSigning, MakesTheMessageThePlatformMakes) {
  // The DER NULL: tag 05, length 0. The parameter blob below only points at these bytes, so they
  // must outlive the Sign calls.
  BYTE null_parameters[] = {0x05, 0x00};
  const struct {
    const char* hash;
    CRYPT_OBJID_BLOB parameters;
    const char* expected;
  } cases[] = {
      {szOID_OIWSEC_sha1, {0, nullptr}, "anna-wine.p7s"},
      {szOID_OIWSEC_sha1, {sizeof null_parameters, null_parameters}, "anna-sha1-noattr.p7s"},
      {szOID_RSA_MD5, {0, nullptr}, "anna-md5-noattr.p7s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
    parameters.HashAlgorithm.pszObjId = const_cast<LPSTR>(c.hash);
    parameters.HashAlgorithm.Parameters = c.parameters;
    const Signed made = Sign(parameters, {DataBytes()});
    ASSERT_TRUE(made.succeeded) << std::hex << made.error;
    EXPECT_EQ(ToHex(made.message), ToHex(Message(c.expected)));
  }
}

TEST_P(MessageSigning, SizeQueryThenAShortBufferThenTheMessage) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  const Bytes data = DataBytes();
  const BYTE* items[] = {data.data()};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  DWORD size = 0;
  ASSERT_TRUE(CryptSignMessage(&parameters, FALSE, 1, items, sizes, nullptr, &size))
      << std::hex << GetLastError();
  const Bytes expected = Message("anna-wine.p7s");
  // The query may overestimate but must not fall short, hence GE here and equality only for the
  // final size.
  ASSERT_GE(size, expected.size());

  // Eight bytes beyond the reported size act as a guard against writing too far.
  Bytes out(size + 8, kSentinel);
  DWORD short_size = size - 1;
  EXPECT_FAILS_WITH(CryptSignMessage(&parameters, FALSE, 1, items, sizes, out.data(), &short_size),
                    ERROR_MORE_DATA);
  // The failed call must replace the size passed in with the full one, so that a caller can retry
  // with it.
  EXPECT_EQ(short_size, size);
  // No partial message either: the whole buffer still holds the fill.
  EXPECT_EQ(out, Bytes(size + 8, kSentinel));

  DWORD room = size;
  ASSERT_TRUE(CryptSignMessage(&parameters, FALSE, 1, items, sizes, out.data(), &room))
      << std::hex << GetLastError();
  ASSERT_EQ(room, expected.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + room), expected);
  // Checks from size and not from room, so the bytes between the real length and the estimate are
  // left open.
  EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(8, kSentinel));
}

TEST_P(MessageSigning, OwnMessageVerifiesWithItsContentAndSigner) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  // Signing with the silent flag must work as well, since the container's key needs no prompt.
  parameters.dwFlags = CRYPT_MESSAGE_SILENT_KEYSET_FLAG;
  const Signed made = Sign(parameters, {DataBytes()});
  ASSERT_TRUE(made.succeeded) << std::hex << made.error;
  const Verified verified = Verify(made.message);
  ASSERT_TRUE(verified.succeeded) << std::hex << verified.error;
  EXPECT_EQ(verified.content, DataBytes());
  EXPECT_EQ(verified.signer, PkiCertificate("brixholt-sign-anna"));
}

// A detached signature covers its items in order as one piece of data.
TEST_P(MessageSigning, DetachedItemsAreSignedAsTheirConcatenation) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  // The empty item in the middle must add nothing: 12345, nothing and 67890 are signed as
  // 1234567890, and the result equals both committed detached messages.
  const Signed made = Sign(parameters, {AsBytes("12345"), AsBytes(""), AsBytes("67890")}, TRUE);
  ASSERT_TRUE(made.succeeded) << std::hex << made.error;
  EXPECT_EQ(ToHex(made.message), ToHex(Message("anna-wine-detached.p7s")));
  EXPECT_EQ(made.message, Message("anna-sha1-detached.p7s"));
}

// Authenticated attributes come with the content type and the message digest, in DER order.
TEST_P(MessageSigning, AuthenticatedAttributesAreSignedWithTheContentTypeAndDigest) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  // A DER UTCTime: tag 17, length 0d for the 13 characters of 200101000000Z. The fixed time keeps
  // the signed message the same on every run.
  BYTE time[] = {0x17, 0x0d, '2', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'};
  CRYPT_ATTR_BLOB value{sizeof time, time};
  CRYPT_ATTRIBUTE signing_time{const_cast<LPSTR>(szOID_RSA_signingTime), 1, &value};
  // Only the signing time is passed in; the other two attributes are added by the call. The
  // attribute, its value and the time are linked by pointers, so all three must live until Sign
  // returns.
  parameters.cAuthAttr = 1;
  parameters.rgAuthAttr = &signing_time;
  const Signed made = Sign(parameters, {DataBytes()});
  ASSERT_TRUE(made.succeeded) << std::hex << made.error;
  EXPECT_EQ(ToHex(made.message), ToHex(Message("anna-wine-signing-time.p7s")));
  const Verified verified = Verify(made.message);
  EXPECT_TRUE(verified.succeeded) << std::hex << verified.error;
  EXPECT_EQ(verified.content, DataBytes());
}

// Empty data makes a message without content, which the platform then refuses to verify.
TEST_P(MessageSigning, EmptyDataLeavesTheContentOut) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  const Signed made = Sign(parameters, {Bytes{}});
  ASSERT_TRUE(made.succeeded) << std::hex << made.error;
  EXPECT_EQ(made.message, Message("anna-wine-empty.p7s"));
  // Signing such data succeeds, so an error appears only on verification. A message whose content
  // is present but empty is another case and does verify, as a later test shows.
  EXPECT_EQ(Verify(made.message).error, static_cast<DWORD>(CRYPT_E_ASN1_CORRUPT));
}

struct BadParameters {
  const char* name;
  // Changes one field of otherwise good parameters, so the expected error can be traced to that
  // field. It is a plain function pointer, so the lambdas cannot capture.
  void (*spoil)(CRYPT_SIGN_MESSAGE_PARA&);
  DWORD error;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const BadParameters& bad, std::ostream* out) {
  *out << bad.name;
}

class MessageSigningRefuses : public SignerInStore,
                              public ::testing::WithParamInterface<BadParameters> {
 protected:
  void SetUp() override { PutSigner(AT_KEYEXCHANGE); }
};

TEST_P(MessageSigningRefuses, ParametersItDoesNotServe) {
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  GetParam().spoil(parameters);
  const Bytes data = DataBytes();
  const BYTE* items[] = {data.data()};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  // The platform leaves no size behind on a failure.
  DWORD size = 12345;
  EXPECT_FAILS_WITH(CryptSignMessage(&parameters, FALSE, 1, items, sizes, nullptr, &size),
                    GetParam().error);
  if (GetParam().error == static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO) && RunningUnderWine()) {
    return;  // Wine checks the hash only once it encodes, and leaves the size then
  }
  EXPECT_EQ(size, 0u);
}

// The rows cover a structure size that is off by 4, an encoding without the PKCS #7 half, and a
// well-formed object identifier that names no known hash.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSigningRefuses,
    ::testing::Values(BadParameters{"WrongSize", [](CRYPT_SIGN_MESSAGE_PARA& p) { p.cbSize -= 4; },
                                    static_cast<DWORD>(E_INVALIDARG)},
                      BadParameters{"CertificateEncodingOnly",
                                    [](CRYPT_SIGN_MESSAGE_PARA& p) {
                                      p.dwMsgEncodingType = X509_ASN_ENCODING;
                                    },
                                    static_cast<DWORD>(E_INVALIDARG)},
                      BadParameters{"UnknownHash",
                                    [](CRYPT_SIGN_MESSAGE_PARA& p) {
                                      p.HashAlgorithm.pszObjId = const_cast<LPSTR>("1.2.3.4");
                                    },
                                    static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO)}),
    [](const ::testing::TestParamInfo<BadParameters>& info) { return info.param.name; });

// Runs every MessageSigning test once for each slot against the same expected messages.
INSTANTIATE_TEST_SUITE_P(KeySpecs, MessageSigning,
                         ::testing::Values(DWORD{AT_SIGNATURE}, DWORD{AT_KEYEXCHANGE}),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == AT_SIGNATURE ? "Signature" : "KeyExchange";
                         });

// A certificate whose key is nowhere cannot sign, not even a size query.
TEST_F(SignerInStore, WithoutAKeyNothingIsSigned) {
  // Only the certificate is placed: no container is made and no provider property is set, so the
  // lookup of the key fails before any hashing matters.
  PutWithoutKey("brixholt-sign-felix");
  CRYPT_SIGN_MESSAGE_PARA parameters = Parameters();
  EXPECT_EQ(Sign(parameters, {DataBytes()}).error, static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
}

// --- verification ---

struct Fixture {
  const char* file;
  DWORD signer_index;
  const char* signer;
  bool two_signers = false;
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
  *out << fixture.file << " #" << fixture.signer_index;
}

class MessageFixtures : public ::testing::TestWithParam<Fixture> {};

constexpr char kWineTwoSigners[] =
    "Wine fails every message with two signers (ERROR_INVALID_PARAMETER)";

TEST_P(MessageFixtures, VerifyWithTheirContentAndSigner) {
  if (GetParam().two_signers && RunningUnderWine()) GTEST_SKIP() << kWineTwoSigners;
  const Verified verified = Verify(Message(GetParam().file), GetParam().signer_index);
  ASSERT_TRUE(verified.succeeded) << std::hex << verified.error;
  EXPECT_EQ(verified.content, DataBytes());
  EXPECT_EQ(verified.signer, PkiCertificate(GetParam().signer));
}

// The message with two signers appears twice, once for each index, and has to return a different
// certificate each time.
INSTANTIATE_TEST_SUITE_P(
    Committed, MessageFixtures,
    ::testing::Values(Fixture{"anna-wine.p7s", 0, "brixholt-sign-anna"},
                      Fixture{"anna-sha1-noattr.p7s", 0, "brixholt-sign-anna"},
                      Fixture{"anna-sha1-attributes.p7s", 0, "brixholt-sign-anna"},
                      Fixture{"anna-wine-signing-time.p7s", 0, "brixholt-sign-anna"},
                      Fixture{"anna-md5-noattr.p7s", 0, "brixholt-sign-anna"},
                      Fixture{"anna-bernd-sha1-noattr.p7s", 0, "brixholt-sign-anna", true},
                      Fixture{"anna-bernd-sha1-noattr.p7s", 1, "brixholt-both-bernd", true}));

// Messages as other programs make them by default (tests/fixtures/peers): SHA-2 digests, signed
// attributes, BER with indefinite lengths and the content in chunks (NSS, streaming OpenSSL),
// signature identifiers of the shaNWithRSAEncryption family or left empty or out.
class PeerMessages : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerMessages, VerifyWithTheirContentAndSigner) {
  if (std::string(GetParam()) == "anna-signature-algorithm-absent.p7s" && RunningUnderWine()) {
    GTEST_SKIP() << "Wine refuses a signer whose signature algorithm identifier is left out";
  }
  if (std::string(GetParam()) == "forge-sha256-attributes.p7s" && RunningUnderWine()) {
    GTEST_SKIP()
        << "Wine refuses node-forge's message (NTE_BAD_SIGNATURE), which OpenSSL verifies: its "
           "signed attributes are not in DER order, and Wine seems to hash them sorted";
  }
  const Verified verified = Verify(ReadFixture(std::string("peers/") + GetParam()));
  ASSERT_TRUE(verified.succeeded) << std::hex << verified.error;
  EXPECT_EQ(verified.content, DataBytes());
  EXPECT_EQ(verified.signer, PkiCertificate("brixholt-sign-anna"));
}

INSTANTIATE_TEST_SUITE_P(
    Makers, PeerMessages,
    ::testing::Values("openssl-sha256-attributes.p7s", "openssl-sha384-noattr.p7s",
                      "openssl-sha512-attributes.p7s", "openssl-cms-stream-sha256.p7s",
                      "certtool-sha256.p7s", "certtool-sha256-time.p7s", "nss-sha1.p7s",
                      "nss-sha256.p7s", "nss-sha256-attributes.p7s", "forge-sha256-attributes.p7s",
                      "anna-signature-algorithm-absent.p7s", "anna-signature-algorithm-empty.p7s"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      name.resize(name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// A BER message is held to its signature as a DER one is: a changed byte of the chunked content
// or of the signature value fails.
TEST(PeerMessageFlips, FailTheBerMessage) {
  for (const char* file : {"peers/nss-sha1.p7s", "peers/nss-sha256-attributes.p7s"}) {
    SCOPED_TRACE(file);
    const Bytes original = ReadFixture(file);
    for (const std::size_t at : {Find(original, DataBytes()) + 3, original.size() - 40}) {
      if (at < 100 && std::string(file).find("attributes") != std::string::npos &&
          RunningUnderWine()) {
        continue;  // Wine does not compare the message digest attribute with the content
      }
      Bytes message = original;
      message.at(at) ^= 0x01;
      EXPECT_FALSE(Verify(message).succeeded) << at;
    }
  }
}

// Signers whose signatures the platform's RSA providers do not verify: ECDSA over a P-256 key
// and RSASSA-PSS.
TEST(PeerMessages, SignaturesOtherThanPkcs1RsaFail) {
  for (const char* file : {"peers/openssl-ec-sha256.p7s", "peers/openssl-rsa-pss.p7s"}) {
    SCOPED_TRACE(file);
    const Verified verified = Verify(ReadFixture(file));
    EXPECT_FALSE(verified.succeeded);
    EXPECT_NE(verified.error, 0u);
    EXPECT_TRUE(verified.content.empty());
  }
}

// A changed byte of the signed content or of the signature value fails the signature; with
// authenticated attributes a changed content fails the message digest first.
struct Flip {
  const char* file;
  const char* where;
  DWORD error;
};

void PrintTo(const Flip& flip, std::ostream* out) {
  *out << flip.file << " " << flip.where;
}

class MessageFlips : public ::testing::TestWithParam<Flip> {};

TEST_P(MessageFlips, FailVerification) {
  // Only the row that expects CRYPT_E_HASH_VALUE depends on that comparison; the other rows still
  // run under Wine.
  if (GetParam().error == static_cast<DWORD>(CRYPT_E_HASH_VALUE) && RunningUnderWine()) {
    GTEST_SKIP() << "Wine does not compare the message digest attribute with the content";
  }
  Bytes message = Message(GetParam().file);
  const std::string where = GetParam().where;
  // Picks the byte to change. For the content it is the fourth character, so 1234567890 becomes
  // 1235567890. For the signed time it is the byte before the last Z. Otherwise it is a byte near
  // the end, where the signature value lies.
  const std::size_t at = where == "content"       ? Find(message, DataBytes()) + 3
                         : where == "signed time" ? FindLast(message, AsBytes("Z")) - 1
                                                  : message.size() - 17;
  // Flipping the lowest bit keeps every length and tag as it was, so the message still decodes and
  // the failure comes from the cryptographic check.
  message.at(at) ^= 0x01;
  const Verified verified = Verify(message);
  EXPECT_FALSE(verified.succeeded);
  EXPECT_EQ(verified.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Committed, MessageFlips,
    ::testing::Values(
        Flip{"anna-wine.p7s", "content", static_cast<DWORD>(NTE_BAD_SIGNATURE)},
        Flip{"anna-wine.p7s", "signature", static_cast<DWORD>(NTE_BAD_SIGNATURE)},
        Flip{"anna-sha1-attributes.p7s", "content", static_cast<DWORD>(CRYPT_E_HASH_VALUE)},
        Flip{"anna-sha1-attributes.p7s", "signed time", static_cast<DWORD>(NTE_BAD_SIGNATURE)},
        Flip{"anna-sha1-attributes.p7s", "signature", static_cast<DWORD>(NTE_BAD_SIGNATURE)}));

// Input that must fail before any signature is checked, with the code that tells why.
struct Undecodable {
  const char* name;
  Bytes message;
  DWORD error;
};

void PrintTo(const Undecodable& bad, std::ostream* out) {
  *out << bad.name;
}

class UndecodableMessages : public ::testing::TestWithParam<Undecodable> {};

TEST_P(UndecodableMessages, FailWithTheDecodersCode) {
  const Verified verified = Verify(GetParam().message);
  EXPECT_FALSE(verified.succeeded);
  EXPECT_EQ(verified.error, GetParam().error);
}

// Here keep must not exceed the length of the message, as resize would then append zeros instead
// of cutting.
Bytes Truncated(std::size_t keep) {
  Bytes message = Message("anna-wine.p7s");
  message.resize(keep);
  return message;
}

// The fixtures are read while the cases are being registered, before any test body runs. The text
// row fails at its first byte, since the letter n is no sequence tag, and the empty row has no
// first byte at all. The last rows decode, but lack something that verification needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableMessages,
    ::testing::Values(
        Undecodable{"Text", AsBytes("not a message"), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
        Undecodable{"Empty", Bytes{}, static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
        Undecodable{"CutInTheCertificate", Truncated(660), static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
        Undecodable{"CutInTheSignature", Truncated(1200), static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
        Undecodable{"WithoutContent", Message("anna-wine-empty.p7s"),
                    static_cast<DWORD>(CRYPT_E_ASN1_CORRUPT)},
        Undecodable{"NoSignedData", Message("data-only.p7"),
                    static_cast<DWORD>(CRYPT_E_UNEXPECTED_MSG_TYPE)},
        Undecodable{"NoCertificates", Message("anna-sha1-nocerts.p7s"),
                    static_cast<DWORD>(CRYPT_E_NOT_FOUND)}),
    [](const ::testing::TestParamInfo<Undecodable>& info) { return info.param.name; });

// Every cut fails; how a cut header is reported is left to the decoder (Wine: CRYPT_E_ASN1_CORRUPT
// for a header cut short, and for cuts in the last three bytes).
TEST(MessageVerification, EveryTruncationFails) {
  const Bytes message = Message("anna-wine.p7s");
  CRYPT_VERIFY_MESSAGE_PARA parameters = LibraryVerifyParameters();
  // Tries each proper prefix, from no bytes up to one byte short of the whole. The size query
  // alone is enough, because it has to decode the message.
  for (DWORD keep = 0; keep < message.size(); ++keep) {
    DWORD size = 0;
    SetLastError(0);
    ASSERT_FALSE(
        CryptVerifyMessageSignature(&parameters, 0, message.data(), keep, nullptr, &size, nullptr))
        << keep;
    // Read at once, before another call can replace the code.
    const DWORD error = GetLastError();
    EXPECT_TRUE(error == static_cast<DWORD>(CRYPT_E_ASN1_EOD) ||
                error == static_cast<DWORD>(CRYPT_E_ASN1_CORRUPT))
        << keep << ": " << std::hex << error;
  }
}

// Signer indexes start at 0, so 1 is the first one past a single signer and 2 the first one past
// two.
TEST(MessageVerification, ASignerIndexPastTheSignersIsNoSigner) {
  QLSIGN_SKIP_UNDER_WINE("Wine reports CRYPT_E_UNEXPECTED_MSG_TYPE for an index past the signer");
  EXPECT_EQ(Verify(Message("anna-wine.p7s"), 1).error, static_cast<DWORD>(CRYPT_E_NO_SIGNER));
  EXPECT_EQ(Verify(Message("anna-bernd-sha1-noattr.p7s"), 2).error,
            static_cast<DWORD>(CRYPT_E_NO_SIGNER));
}

TEST(MessageVerification, EmptyContentThatIsPresentVerifies) {
  const Verified verified = Verify(Message("anna-sha1-empty-content.p7s"));
  EXPECT_TRUE(verified.succeeded) << std::hex << verified.error;
  // Success with zero bytes: the content field is there, so this is not the missing content that
  // EmptyDataLeavesTheContentOut meets.
  EXPECT_TRUE(verified.content.empty());
}

TEST(MessageVerification, AShortContentBufferGetsTheSize) {
  const Bytes message = Message("anna-wine.p7s");
  CRYPT_VERIFY_MESSAGE_PARA parameters = LibraryVerifyParameters();
  Bytes content(kData.size(), kSentinel);
  // Claims 9 bytes for content of 10. The buffer really has 10, so even a write past the claimed
  // size would land inside it and be seen.
  DWORD size = static_cast<DWORD>(kData.size() - 1);
  PCCERT_CONTEXT signer = nullptr;
  EXPECT_FAILS_WITH(CryptVerifyMessageSignature(&parameters, 0, message.data(),
                                                static_cast<DWORD>(message.size()), content.data(),
                                                &size, &signer),
                    ERROR_MORE_DATA);
  EXPECT_EQ(content, Bytes(kData.size(), kSentinel));
  EXPECT_EQ(signer, nullptr);
  // Placed after the other checks so that they still run under Wine; only the reported size
  // differs there.
  QLSIGN_SKIP_UNDER_WINE("Wine reports size 0 with ERROR_MORE_DATA");
  EXPECT_EQ(size, kData.size());
}

// A failed verification hands out no content size and no certificate.
TEST(MessageVerification, FailureClearsTheOutputs) {
  Bytes message = Message("anna-wine.p7s");
  // Turns the leading 1 of the content into 0, which breaks the signature but not the encoding.
  message.at(Find(message, DataBytes())) ^= 0x01;
  CRYPT_VERIFY_MESSAGE_PARA parameters = LibraryVerifyParameters();
  DWORD size = kUntouched;
  // A non-null marker that is never followed, used only to show that the failing call overwrites
  // the pointer with null.
  PCCERT_CONTEXT signer = reinterpret_cast<PCCERT_CONTEXT>(&size);
  EXPECT_FAILS_WITH(
      CryptVerifyMessageSignature(&parameters, 0, message.data(),
                                  static_cast<DWORD>(message.size()), nullptr, &size, &signer),
      NTE_BAD_SIGNATURE);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(signer, nullptr);
}

// Bytes after the message are not part of it.
TEST(MessageVerification, BytesAfterTheMessageAreIgnored) {
  Bytes message = Message("anna-wine.p7s");
  // A small tail of foreign bytes: the decoder has to stop at the length the outer header gives,
  // not at the length of the buffer.
  message.insert(message.end(), {0x30, 0x00, 0x00, 0x00});
  const Verified verified = Verify(message);
  EXPECT_TRUE(verified.succeeded) << std::hex << verified.error;
  EXPECT_EQ(verified.content, DataBytes());
}

// Verifying twice (as the library does), and once more, leaves the caller's message as it was.
TEST(MessageVerification, LeavesTheMessageUnchanged) {
  const Bytes original = Message("anna-sha1-attributes.p7s");
  Bytes message = original;
  // Each Verify makes two calls, so the message goes through four in all, and any decoding in
  // place would show in the comparison.
  for (int round = 0; round < 2; ++round) {
    const Verified verified = Verify(message);
    EXPECT_TRUE(verified.succeeded) << std::hex << verified.error;
    EXPECT_EQ(message, original);
  }
}

// A repeat of an identical message gives the same answer; a message that differs from the last
// one in a single byte gets its own answer.
TEST(MessageVerification, ARepeatOfAChangedMessageIsVerifiedAgain) {
  // One buffer is used throughout, so its address and length stay the same while a byte changes.
  // An answer remembered by address or length alone would be wrong in the second step.
  Bytes message = Message("anna-wine.p7s");
  ASSERT_TRUE(Verify(message).succeeded);
  message.at(Find(message, DataBytes())) ^= 0x01;
  EXPECT_EQ(Verify(message).error, static_cast<DWORD>(NTE_BAD_SIGNATURE));
  // The content now starts with 0, so the search uses the changed text. The same flip turns 0 back
  // into 1, and the restored message must verify again in spite of the failure before it.
  message.at(Find(message, AsBytes("0234567890"))) ^= 0x01;
  EXPECT_TRUE(Verify(message).succeeded);
}

}  // namespace
}  // namespace qlsign::test
