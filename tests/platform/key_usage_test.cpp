// CertGetIntendedKeyUsage on certificate information that carries key-usage values encoded by
// OpenSSL's command line (tests/fixtures/names/key_usage.txt).
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/wine_detection.h"
#include "der_fixture_table.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// Checks what CertGetIntendedKeyUsage returns, writes to the caller's buffer and leaves as the
// last error, using extension lists built in memory instead of whole certificates. CertificateInfo
// turns pairs of object identifier and DER value into a CERT_INFO; the values come from the
// fixture table by label or from short hex strings. One parameterised test compares the usage
// bytes for each table row, and single tests cover one-byte buffers, absent usage, malformed
// values and the key-attributes extension.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Non-zero filler, so that a byte the call zeroed can be told from one it never wrote.
constexpr BYTE kUntouched = 0x55;

// Certificate information with the given extensions (object identifier, DER value).
class CertificateInfo {
 public:
  explicit CertificateInfo(std::vector<std::pair<const char*, Bytes>> extensions)
      : values_(std::move(extensions)) {
    // Runs over the member by reference, since the parameter has been moved from and each
    // CERT_EXTENSION keeps a raw pointer into the bytes held here.
    for (auto& [oid, value] : values_) {
      extensions_.push_back(CERT_EXTENSION{
          const_cast<char*>(oid), FALSE, {static_cast<DWORD>(value.size()), value.data()}});
    }
    info_.cExtension = static_cast<DWORD>(extensions_.size());
    // Taken only after the loop, because push_back may move the array. An empty list gives a count
    // of 0 and a null pointer.
    info_.rgExtension = extensions_.empty() ? nullptr : extensions_.data();
  }
  // A copy's pointers would still refer to the vectors of the object it was copied from.
  CertificateInfo(const CertificateInfo&) = delete;
  CertificateInfo& operator=(const CertificateInfo&) = delete;

  // Not const: one platform's header takes the information by a non-const pointer.
  [[nodiscard]] CERT_INFO* get() { return &info_; }

 private:
  // Owns the DER bytes but not the identifier strings, which must outlive the object. Changing it
  // after construction would leave the extensions dangling.
  std::vector<std::pair<const char*, Bytes>> values_;
  std::vector<CERT_EXTENSION> extensions_;
  CERT_INFO info_{};
};

// The table is read once, on the first call. An unknown label records a failure without stopping
// the test, which goes on with an empty value.
const Bytes& KeyUsageValue(const std::string& label) {
  static const DerTable values = ReadDerTable("key_usage.txt");
  static const Bytes none;
  const auto found = values.find(label);
  EXPECT_NE(found, values.end()) << "no value " << label << " in " QLSIGN_FIXTURES_DIR;
  return found == values.end() ? none : found->second;
}

// Bits by RFC 5280's numbering: digitalSignature (0) is 0x80 of the first byte, decipherOnly (8)
// is 0x80 of the second.
struct UsageCase {
  const char* label;
  BYTE first;
  BYTE second;
};

const UsageCase kUsageCases[] = {
    {"digital_signature", CERT_DIGITAL_SIGNATURE_KEY_USAGE, 0},
    {"non_repudiation", CERT_NON_REPUDIATION_KEY_USAGE, 0},
    {"key_encipherment", CERT_KEY_ENCIPHERMENT_KEY_USAGE, 0},
    {"data_encipherment", CERT_DATA_ENCIPHERMENT_KEY_USAGE, 0},
    {"signature_and_encipherment",
     CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_KEY_ENCIPHERMENT_KEY_USAGE, 0},
    {"certificate_signing", CERT_KEY_CERT_SIGN_KEY_USAGE | CERT_CRL_SIGN_KEY_USAGE, 0},
    {"signature_and_decipher_only", CERT_DIGITAL_SIGNATURE_KEY_USAGE, 0x80},
};

class KeyUsageValues : public ::testing::TestWithParam<UsageCase> {};

TEST_P(KeyUsageValues, CopyTheUsageBytesAndZeroTheRest) {
  const UsageCase& row = GetParam();
  CertificateInfo info({{szOID_KEY_USAGE, KeyUsageValue(row.label)}});
  std::array<BYTE, 4> bytes;
  bytes.fill(kUntouched);
  // The call is told of 3 of the 4 bytes: key_encipherment must give 20 00 00 55, with the spare
  // bytes zeroed and the one past the stated size left alone.
  EXPECT_TRUE(CertGetIntendedKeyUsage(kEncoding, info.get(), bytes.data(), 3));
  EXPECT_EQ(ToHex(bytes.data(), bytes.size()), ToHex(Bytes{row.first, row.second, 0, kUntouched}));
}

INSTANTIATE_TEST_SUITE_P(KeyUsage, KeyUsageValues, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                           return std::string(info.param.label);
                         });

// What the library asks for: the first byte alone.
TEST(KeyUsageTest, ReadsTheFirstByteAlone) {
  // The unrelated extension, an empty SEQUENCE, comes first, so the usage must be found by its
  // identifier and not by its position.
  CertificateInfo info(
      {{"2.5.29.19", FromHex("3000")}, {szOID_KEY_USAGE, KeyUsageValue("key_encipherment")}});
  BYTE byte = 0;
  EXPECT_TRUE(CertGetIntendedKeyUsage(kEncoding, info.get(), &byte, 1));
  EXPECT_EQ(byte, CERT_KEY_ENCIPHERMENT_KEY_USAGE);
}

TEST(KeyUsageTest, ReadsTheFirstByteOfALongerValue) {
  QLSIGN_SKIP_UNDER_WINE("Wine fails when the usage has more bytes than the buffer");
  CertificateInfo info({{szOID_KEY_USAGE, KeyUsageValue("signature_and_decipher_only")}});
  BYTE byte = 0;
  // The value has two usage bytes; the call succeeds with the first, and the decipherOnly bit in
  // the second is dropped.
  EXPECT_TRUE(CertGetIntendedKeyUsage(kEncoding, info.get(), &byte, 1));
  EXPECT_EQ(byte, CERT_DIGITAL_SIGNATURE_KEY_USAGE);
}

TEST(KeyUsageTest, FailsWithoutErrorCodeWhenThereIsNoUsage) {
  using Extensions = std::vector<std::pair<const char*, Bytes>>;
  // Covers both an empty extension list and one that holds only an unrelated extension.
  for (const Extensions& extensions : {Extensions{}, Extensions{{"2.5.29.19", FromHex("3000")}}}) {
    SCOPED_TRACE(extensions.size());
    CertificateInfo info(extensions);
    BYTE byte = 0;
    // Starts from a non-zero code, so the 0 expected below shows that the call itself cleared it.
    SetLastError(NTE_FAIL);
    EXPECT_FALSE(CertGetIntendedKeyUsage(kEncoding, info.get(), &byte, 1));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(byte, 0);
  }
}

TEST(KeyUsageTest, ZeroesTheBytesWhenThereIsNoUsage) {
  QLSIGN_SKIP_UNDER_WINE("Wine leaves the caller's bytes as they were");
  CertificateInfo info({});
  std::array<BYTE, 2> bytes{kUntouched, kUntouched};
  EXPECT_FALSE(CertGetIntendedKeyUsage(kEncoding, info.get(), bytes.data(), 2));
  EXPECT_EQ(ToHex(bytes.data(), bytes.size()), "0000");
}

TEST(KeyUsageTest, ReportsTheDecoderErrorForAValueThatIsNoBitString) {
  struct BadValue {
    const char* label;
    Bytes value;
    DWORD error;
  };
  // The first value has tag 04 where a BIT STRING has 03; the second announces five content bytes
  // but only two follow.
  const BadValue cases[] = {
      {"octet string", FromHex("04020780"), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"cut short", FromHex("03050780"), static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
  };
  for (const BadValue& row : cases) {
    SCOPED_TRACE(row.label);
    CertificateInfo info({{szOID_KEY_USAGE, row.value}});
    BYTE byte = 0;
    SetLastError(0);
    EXPECT_FALSE(CertGetIntendedKeyUsage(kEncoding, info.get(), &byte, 1));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(byte, 0);
  }
}

// Certificates of the older profile carry the usage in the key-attributes extension.
TEST(KeyUsageTest, ReadsTheKeyAttributesExtension) {
  QLSIGN_SKIP_UNDER_WINE("Wine reads the key-usage extension only");
  // There is no key-usage extension here, so the bits can come only from the key attributes.
  CertificateInfo info({{szOID_KEY_ATTRIBUTES, KeyUsageValue("key_attributes_signature")}});
  BYTE byte = 0;
  EXPECT_TRUE(CertGetIntendedKeyUsage(kEncoding, info.get(), &byte, 1));
  EXPECT_EQ(byte, CERT_DIGITAL_SIGNATURE_KEY_USAGE);
}

}  // namespace
}  // namespace qlsign::test
