// CertCreateCertificateContext's CERT_INFO against OpenSSL's own decoding of the same
// certificates (d2i_X509), and against what OpenSSL's command line printed (certificates.txt).
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "common/store_certificate_vectors.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

// Turns a counted blob into a vector that can be compared; the serial, the names and the extension
// values all come in this one shape.
Bytes BlobBytes(const CRYPT_DATA_BLOB& blob) {
  return Bytes(blob.pbData, blob.pbData + blob.cbData);
}

// FILETIME counts ticks of 100 nanoseconds from 1601 in two 32-bit halves: ten million make a
// second, and 11644473600 seconds lie between 1601 and 1970. So 116444736000000000 ticks give 0.
// The subtraction is signed, so a date before 1970 comes out negative.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
}

std::string OidText(const ASN1_OBJECT* object) {
  char text[128];
  OBJ_obj2txt(text, sizeof text, object, 1);
  return text;
}

Bytes NameDer(const X509_NAME* name) {
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself; the bytes are copied out before it is
  // released.
  const int length = i2d_X509_NAME(name, &der);
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Decodes one fixture twice from the same bytes, by OpenSSL into reference_ and through the
// CryptoAPI into context_, so that each test can compare the two field by field.
class FixtureCertificate : public ::testing::TestWithParam<Vector> {
 protected:
  void SetUp() override {
    der_ = ReadFixture(GetParam().Text("File"));
    // d2i_X509 moves the pointer it is given past what it read, so it gets a cursor of its own.
    const unsigned char* cursor = der_.data();
    reference_.reset(d2i_X509(nullptr, &cursor, static_cast<long>(der_.size())));
    ASSERT_NE(reference_, nullptr);
    context_ = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der_.data(),
                                            static_cast<DWORD>(der_.size()));
    ASSERT_NE(context_, nullptr) << std::hex << GetLastError();
  }
  void TearDown() override { EXPECT_TRUE(CertFreeCertificateContext(context_)); }

  Bytes der_;
  std::unique_ptr<X509, X509Free> reference_;
  // Stays null until SetUp gets that far; GoogleTest runs TearDown even when an assertion ended
  // SetUp early.
  PCCERT_CONTEXT context_ = nullptr;
};

TEST_P(FixtureCertificate, ContextHoldsTheEncodingAndNoStore) {
  EXPECT_EQ(context_->dwCertEncodingType, DWORD{X509_ASN_ENCODING});
  EXPECT_EQ(Bytes(context_->pbCertEncoded, context_->pbCertEncoded + context_->cbCertEncoded),
            der_);
  // A copy: the caller's bytes may go away.
  EXPECT_NE(context_->pbCertEncoded, der_.data());
}

TEST_P(FixtureCertificate, VersionAndSerialAsTheCommandLineShowsThem) {
  const CERT_INFO& info = *context_->pCertInfo;
  // dwVersion counts from zero, so a version 3 certificate holds 2.
  EXPECT_EQ(info.dwVersion, GetParam().Number("Version") - 1);
  // Held least significant byte first; a sign byte 00 in the DER stays (as the last byte).
  Bytes held = BlobBytes(info.SerialNumber);
  std::reverse(held.begin(), held.end());
  std::string expected = GetParam().Text("Serial");
  // FromHex refuses an odd number of digits. This has to come before the sign check: "ABC" becomes
  // "0ABC", whose first byte 0A needs no sign byte.
  if (expected.size() % 2 != 0) expected = "0" + expected;
  // The digits '8', '9' and 'A' to 'F' all compare at or above '8', which means the top bit of the
  // first byte is set. DER then puts 00 in front to keep the number positive: "9F01" is held as 00
  // 9F 01.
  if (expected[0] >= '8') expected = "00" + expected;
  EXPECT_EQ(held, FromHex(expected));
}

TEST_P(FixtureCertificate, ValidityAsTheCommandLineShowsIt) {
  EXPECT_EQ(UnixSeconds(context_->pCertInfo->NotBefore),
            static_cast<std::int64_t>(GetParam().Number("NotBefore")));
  EXPECT_EQ(UnixSeconds(context_->pCertInfo->NotAfter),
            static_cast<std::int64_t>(GetParam().Number("NotAfter")));
}

TEST_P(FixtureCertificate, NamesAndAlgorithmsAsOpenSslDecodesThem) {
  const CERT_INFO& info = *context_->pCertInfo;
  EXPECT_EQ(BlobBytes(info.Issuer), NameDer(X509_get_issuer_name(reference_.get())));
  EXPECT_EQ(BlobBytes(info.Subject), NameDer(X509_get_subject_name(reference_.get())));
  // CERT_INFO describes the signed part of the certificate, so the algorithm named inside that
  // part is the one to compare with, not the one beside the signature.
  const X509_ALGOR* signature = X509_get0_tbs_sigalg(reference_.get());
  EXPECT_EQ(std::string(info.SignatureAlgorithm.pszObjId), OidText(signature->algorithm));

  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* key = nullptr;
  int key_length = 0;
  // The pointers handed back belong to reference_, so nothing is freed here.
  ASSERT_EQ(X509_PUBKEY_get0_param(&algorithm, &key, &key_length, nullptr,
                                   X509_get_X509_PUBKEY(reference_.get())),
            1);
  const CERT_PUBLIC_KEY_INFO& spki = info.SubjectPublicKeyInfo;
  EXPECT_EQ(std::string(spki.Algorithm.pszObjId), OidText(algorithm));
  EXPECT_EQ(Bytes(spki.PublicKey.pbData, spki.PublicKey.pbData + spki.PublicKey.cbData),
            Bytes(key, key + key_length));
  EXPECT_EQ(spki.PublicKey.cUnusedBits, DWORD{0});
  // EC keys name their curve in the parameters: an OBJECT IDENTIFIER, as encoded.
  ASSERT_GE(spki.Algorithm.Parameters.cbData, DWORD{2});
  // Parameters keep their tag. RSA parameters are a NULL with tag 05 and would fail here, so a
  // fixture in the table needs an EC key with a named curve.
  EXPECT_EQ(spki.Algorithm.Parameters.pbData[0], V_ASN1_OBJECT);
}

TEST_P(FixtureCertificate, ExtensionsAsOpenSslDecodesThem) {
  const CERT_INFO& info = *context_->pCertInfo;
  // The loop uses one index for both lists, so unequal counts have to end the test here. It also
  // means that the order of the extensions is compared.
  ASSERT_EQ(info.cExtension, static_cast<DWORD>(X509_get_ext_count(reference_.get())));
  for (DWORD i = 0; i < info.cExtension; ++i) {
    X509_EXTENSION* expected = X509_get_ext(reference_.get(), static_cast<int>(i));
    const CERT_EXTENSION& extension = info.rgExtension[i];
    EXPECT_EQ(std::string(extension.pszObjId), OidText(X509_EXTENSION_get_object(expected)));
    EXPECT_EQ(extension.fCritical != FALSE, X509_EXTENSION_get_critical(expected) != 0);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(expected);
    EXPECT_EQ(BlobBytes(extension.Value),
              Bytes(ASN1_STRING_get0_data(value),
                    ASN1_STRING_get0_data(value) + ASN1_STRING_length(value)));
  }
}

TEST_P(FixtureCertificate, Sha1PropertyIsTheFingerprint) {
  BYTE sha1[20] = {};
  DWORD size = sizeof sha1;
  // The size goes in as the buffer's 20 bytes and comes back as the number written, so a wrong
  // length fails the comparison below too.
  ASSERT_TRUE(CertGetCertificateContextProperty(context_, CERT_SHA1_HASH_PROP_ID, sha1, &size));
  EXPECT_EQ(Bytes(sha1, sha1 + size), GetParam().Bytes("Sha1"));
}

// Case names are the file names cut at the first dot, and GoogleTest wants them distinct, so two
// fixtures may not differ only after that dot.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureCertificate, ::testing::ValuesIn(ReadStoreCertificates()),
                         StoreCertificateCaseName);

TEST(CertificateDecoding, KeyUsageIsCriticalWithTheDeclaredBits) {
  const Bytes der = ReadFixture("high_serial.der");
  const PCCERT_CONTEXT context =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  ASSERT_NE(context, nullptr);
  const CERT_INFO& info = *context->pCertInfo;
  CERT_EXTENSION* const end = info.rgExtension + info.cExtension;
  const CERT_EXTENSION* found = std::find_if(info.rgExtension, end, [](const CERT_EXTENSION& e) {
    return std::string(e.pszObjId) == "2.5.29.15";
  });
  ASSERT_NE(found, end);
  const CERT_EXTENSION& usage = *found;
  // In the value below, 0xA0 is 1010 0000: bit 0 is digitalSignature and bit 2 is keyEncipherment.
  // Three bits are used, which leaves five unused.
  EXPECT_TRUE(usage.fCritical);
  // BIT STRING, 5 unused bits, digitalSignature | keyEncipherment.
  EXPECT_EQ(BlobBytes(usage.Value), (Bytes{0x03, 0x02, 0x05, 0xA0}));
  EXPECT_TRUE(CertFreeCertificateContext(context));
}

TEST(CertificateDecoding, TrailingBytesAreNotPartOfTheCertificate) {
  const Bytes der = ReadFixture("short_serial.der");
  Bytes padded = der;
  padded.insert(padded.end(), {0x00, 0x00, 0x05});
  const PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, padded.data(),
                                                              static_cast<DWORD>(padded.size()));
  ASSERT_NE(context, nullptr);
  // The outer SEQUENCE's own length decides where the certificate ends, so the three added bytes
  // are not counted.
  EXPECT_EQ(context->cbCertEncoded, der.size());
  EXPECT_TRUE(CertFreeCertificateContext(context));
}

struct RefusedCase {
  const char* label;
  DWORD encoding;
  Bytes bytes;
  DWORD error;
};

Bytes Truncated(std::size_t keep) {
  Bytes der = ReadFixture("high_serial.der");
  der.resize(keep);
  return der;
}

// The offsets used with this helper fit the layout of high_serial.der alone; if that fixture
// changes, they have to be worked out again. An offset past the end throws.
Bytes WithByte(std::size_t offset, BYTE value) {
  Bytes der = ReadFixture("high_serial.der");
  der.at(offset) = value;
  return der;
}

class RefusedBytes : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBytes, GiveNoContextAndTheError) {
  const RefusedCase& c = GetParam();
  // Clears the code first, so that an error left by an earlier call cannot pass for this one's.
  SetLastError(0);
  EXPECT_EQ(
      CertCreateCertificateContext(c.encoding, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
      nullptr);
  EXPECT_EQ(GetLastError(), c.error) << std::hex << GetLastError();
}

const Bytes kText = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};

// Byte 13 follows two SEQUENCE headers of 4 bytes and a version field of 5. The notBefore text
// starts at 105, with its tag at 103: byte 107 is the first month digit, so '9' makes month 12
// into 92, and byte 117 is the closing 'Z'. Labels become test names, so they must be distinct and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBytes,
    ::testing::Values(
        RefusedCase{"Text", X509_ASN_ENCODING, kText, CRYPT_E_ASN1_BADTAG},
        RefusedCase{"Empty", X509_ASN_ENCODING, {}, CRYPT_E_ASN1_EOD},
        RefusedCase{"HeaderOnly", X509_ASN_ENCODING, Truncated(4), CRYPT_E_ASN1_EOD},
        RefusedCase{"CutInTheKey", X509_ASN_ENCODING, Truncated(300), CRYPT_E_ASN1_EOD},
        RefusedCase{"LastByteMissing", X509_ASN_ENCODING, Truncated(430), CRYPT_E_ASN1_EOD},
        // The serial's INTEGER tag turned into a BOOLEAN.
        RefusedCase{"SerialNotAnInteger", X509_ASN_ENCODING, WithByte(13, 0x01),
                    CRYPT_E_ASN1_BADTAG},
        // notBefore is UTCTime "261222195100Z" at offset 105.
        RefusedCase{"MonthOutOfRange", X509_ASN_ENCODING, WithByte(107, '9'), CRYPT_E_ASN1_CORRUPT},
        RefusedCase{"TimeNotInUtc", X509_ASN_ENCODING, WithByte(117, 'X'), CRYPT_E_ASN1_CORRUPT},
        RefusedCase{"TimeAsOctetString", X509_ASN_ENCODING, WithByte(103, V_ASN1_OCTET_STRING),
                    CRYPT_E_ASN1_BADTAG},
        // The outer SEQUENCE with an indefinite length, which DER does not have.
        RefusedCase{"IndefiniteLength", X509_ASN_ENCODING, Bytes{0x30, 0x80, 0x00, 0x00},
                    CRYPT_E_ASN1_CORRUPT},
        RefusedCase{"EmptySequence", X509_ASN_ENCODING, Bytes{0x30, 0x00}, CRYPT_E_ASN1_EOD},
        RefusedCase{"Pkcs7EncodingOnly", PKCS_7_ASN_ENCODING, ReadFixture("ca.der"), E_INVALIDARG},
        RefusedCase{"NoEncoding", 0, ReadFixture("ca.der"), E_INVALIDARG}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

}  // namespace
}  // namespace qlsign::test
