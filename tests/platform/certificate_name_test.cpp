// CertGetNameStringW for each name type on certificates that OpenSSL's command line made
// (tests/fixtures/names/certificates.txt): the subject or issuer, the alternative-name
// extensions and the friendly name, with the fallbacks from one to the next. Under Wine the
// texts are checked against the real crypt32; rows where Wine departs from the documented rules
// skip there.
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/wine_detection.h"
#include "der_fixture_table.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

using platform::ScopedPCCERT_CONTEXT;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kIssuer = CERT_NAME_ISSUER_FLAG;

struct NameStringCase {
  const char* certificate;  // row of certificates.txt
  DWORD type;
  DWORD flags;
  const char* oid;       // CERT_NAME_ATTR_TYPE's identifier, or null
  DWORD str_type;        // CERT_NAME_RDN_TYPE's string type
  const char* expected;  // UTF-8
  const char* wine_skip = nullptr;
};

void PrintTo(const NameStringCase& row, std::ostream* out) {
  *out << row.certificate << " type " << row.type << " flags " << row.flags << " as \""
       << row.expected << "\"";
}

constexpr DWORD kX500 = CERT_X500_NAME_STR;

// Wine's departures from the documented rules, given as the skip reasons.
constexpr const char* kWineFirstAttribute =
    "Wine's simple display name does not fall back to the name's first attribute";
constexpr const char* kWineDirectoryName =
    "Wine does not take an empty name from the alternative names' directory name";
constexpr const char* kWineOtherName =
    "Wine's crypt32 cannot decode an otherName in an alternative-name extension";

const NameStringCase kCases[] = {
    // Every source present: the subject's names and its alternative names.
    {"full", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "Name Signer"},
    {"full", CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, 0, "Name Signer"},
    {"full", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, "alt@example.com"},
    {"full", CERT_NAME_RDN_TYPE, 0, nullptr, kX500,
     "C=DE, O=Name Org, OU=Signers, CN=Name Signer, E=subject@example.com"},
    {"full", CERT_NAME_RDN_TYPE, 0, nullptr, kX500 | CERT_NAME_STR_REVERSE_FLAG,
     "E=subject@example.com, CN=Name Signer, OU=Signers, O=Name Org, C=DE"},
    {"full", CERT_NAME_RDN_TYPE, 0, nullptr, CERT_SIMPLE_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG,
     "DE; Name Org; Signers; Name Signer; subject@example.com"},
    {"full", CERT_NAME_ATTR_TYPE, 0, szOID_ORGANIZATION_NAME, 0, "Name Org"},
    {"full", CERT_NAME_ATTR_TYPE, 0, nullptr, 0, "subject@example.com"},
    {"full", CERT_NAME_DNS_TYPE, 0, nullptr, 0, "alt.example.com"},
    {"full", CERT_NAME_URL_TYPE, 0, nullptr, 0, "https://alt.example.com/"},
    {"full", CERT_NAME_UPN_TYPE, 0, nullptr, 0, ""},
    // The issuer's names and the issuerAltName extension.
    {"full", CERT_NAME_SIMPLE_DISPLAY_TYPE, kIssuer, nullptr, 0, "Name CA"},
    {"full", CERT_NAME_FRIENDLY_DISPLAY_TYPE, kIssuer, nullptr, 0, "Name CA"},
    {"full", CERT_NAME_EMAIL_TYPE, kIssuer, nullptr, 0, "ca@example.com"},
    {"full", CERT_NAME_RDN_TYPE, kIssuer, nullptr, CERT_OID_NAME_STR,
     "2.5.4.6=DE, 2.5.4.10=Name CA Org, 2.5.4.3=Name CA"},
    {"full", CERT_NAME_ATTR_TYPE, kIssuer, szOID_ORGANIZATION_NAME, 0, "Name CA Org"},
    {"full", CERT_NAME_DNS_TYPE, kIssuer, nullptr, 0, "ca.example.com"},
    {"full", CERT_NAME_URL_TYPE, kIssuer, nullptr, 0, "http://ca.example.com/"},
    {"full", CERT_NAME_UPN_TYPE, kIssuer, nullptr, 0, ""},
    // The simple display name's fallbacks: OU, O, E, the alternative e-mail, the first attribute.
    {"unit", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "Only Unit"},
    {"organization", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "Only Org"},
    {"subject_email", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "only@example.com"},
    {"alt_email", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "san@example.com"},
    {"no_display_attribute", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "Munich",
     kWineFirstAttribute},
    // The e-mail address: the alternative name's first, else the name's.
    {"subject_email", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, "only@example.com"},
    {"alt_email", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, "san@example.com"},
    {"unit", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, ""},
    // The host name: the alternative name's first, else the common name.
    {"host", CERT_NAME_DNS_TYPE, 0, nullptr, 0, "host.example.com"},
    {"unit", CERT_NAME_DNS_TYPE, 0, nullptr, 0, ""},
    {"host", CERT_NAME_URL_TYPE, 0, nullptr, 0, ""},
    {"host", CERT_NAME_UPN_TYPE, 0, nullptr, 0, ""},
    {"upn_only", CERT_NAME_UPN_TYPE, 0, nullptr, 0, "upn@example.com", kWineOtherName},
    {"upn_only", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, ""},
    // An empty subject: its name is the alternative names' directory name.
    {"empty_subject", CERT_NAME_RDN_TYPE, 0, nullptr, kX500, "O=Dir Org, CN=Dir Name",
     kWineDirectoryName},
    {"empty_subject", CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, 0, "Dir Name", kWineDirectoryName},
    {"empty_subject", CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, 0, "Dir Name", kWineDirectoryName},
    {"empty_subject", CERT_NAME_EMAIL_TYPE, 0, nullptr, 0, "dir@example.com"},
    {"empty_subject", CERT_NAME_DNS_TYPE, 0, nullptr, 0, "empty.example.com"},
};

class CertificateNameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = new DerTable(ReadDerTable("certificates.txt")); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  static ScopedPCCERT_CONTEXT Certificate(const std::string& label) {
    const auto found = certificates_->find(label);
    EXPECT_NE(found, certificates_->end()) << "no certificate " << label;
    if (found == certificates_->end()) return ScopedPCCERT_CONTEXT();
    ScopedPCCERT_CONTEXT context(CertCreateCertificateContext(
        kEncoding, found->second.data(), static_cast<DWORD>(found->second.size())));
    EXPECT_TRUE(context) << label << ": 0x" << std::hex << GetLastError();
    return context;
  }

  static DerTable* certificates_;
};

DerTable* CertificateNameTest::certificates_ = nullptr;

// The text of one name type, after checking that the size query agrees with it. (The platform's
// headers differ on whether the type's parameter is const.)
std::u16string NameString(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* para) {
  const DWORD needed = CertGetNameStringW(certificate, type, flags, para, nullptr, 0);
  std::vector<WCHAR> buffer(needed + 8, 'X');
  const DWORD written = CertGetNameStringW(certificate, type, flags, para, buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
  EXPECT_EQ(written, needed);
  if (written == 0) return u"(nothing written)";
  EXPECT_EQ(buffer[written - 1], 0);
  return Utf16(buffer.data(), written - 1);
}

class NameStrings : public CertificateNameTest,
                    public ::testing::WithParamInterface<NameStringCase> {};

TEST_P(NameStrings, AreTheTypesTextWithItsFallbacks) {
  const NameStringCase& row = GetParam();
  if (row.wine_skip != nullptr && RunningUnderWine()) GTEST_SKIP() << row.wine_skip;
  const ScopedPCCERT_CONTEXT certificate = Certificate(row.certificate);
  ASSERT_TRUE(certificate);
  void* para = row.type == CERT_NAME_RDN_TYPE ? const_cast<DWORD*>(&row.str_type)
                                              : static_cast<void*>(const_cast<char*>(row.oid));
  SetLastError(0);
  EXPECT_EQ(Printable(NameString(certificate.get(), row.type, row.flags, para)),
            Printable(Utf16(row.expected)));
}

INSTANTIATE_TEST_SUITE_P(Certificates, NameStrings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameStringCase>& info) {
                           return std::string(info.param.certificate) + "_type" +
                                  std::to_string(info.param.type) +
                                  (info.param.flags != 0 ? "_issuer" : "") + "_" +
                                  std::to_string(info.index);
                         });

// A certificate the generator wrote that no case reads is a fixture nobody checks.
TEST_F(CertificateNameTest, EveryCertificateOfTheFileHasACase) {
  for (const auto& [label, der] : *certificates_) {
    EXPECT_TRUE(std::any_of(
        std::begin(kCases), std::end(kCases),
        [&label = label](const NameStringCase& row) { return label == row.certificate; }))
        << "certificates.txt has \"" << label << "\", which no case reads";
  }
}

// The friendly name is the certificate's property where it has one, and stands for the subject
// only.
TEST_F(CertificateNameTest, FriendlyDisplayIsTheFriendlyNameProperty) {
  QLSIGN_SKIP_UNDER_WINE("Wine counts the friendly name in bytes, not characters");
  const ScopedPCCERT_CONTEXT certificate = Certificate("full");
  ASSERT_TRUE(certificate);
  std::u16string friendly = u"Mein Zertifikat ä";
  friendly.push_back(0);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(friendly.size() * 2),
                       reinterpret_cast<BYTE*>(friendly.data())};
  ASSERT_TRUE(
      CertSetCertificateContextProperty(certificate.get(), CERT_FRIENDLY_NAME_PROP_ID, 0, &blob))
      << std::hex << GetLastError();
  EXPECT_EQ(Printable(NameString(certificate.get(), CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr)),
            Printable(u"Mein Zertifikat ä"));
  EXPECT_EQ(Printable(NameString(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr)),
            "Name Signer");
  DWORD size = 0;
  ASSERT_TRUE(CertGetCertificateContextProperty(certificate.get(), CERT_FRIENDLY_NAME_PROP_ID,
                                                nullptr, &size));
  EXPECT_EQ(size, blob.cbData);
  EXPECT_EQ(
      Printable(NameString(certificate.get(), CERT_NAME_FRIENDLY_DISPLAY_TYPE, kIssuer, nullptr)),
      "Name CA");
}

// A type the platform does not know is a failure, not an empty name that was found.
TEST_F(CertificateNameTest, RefusesATypeItDoesNotKnow) {
  const ScopedPCCERT_CONTEXT certificate = Certificate("full");
  ASSERT_TRUE(certificate);
  for (const DWORD type : {DWORD{0}, DWORD{9}, DWORD{0x100}}) {
    SCOPED_TRACE(type);
    std::vector<WCHAR> buffer(8, 'X');
    SetLastError(0);
    EXPECT_EQ(CertGetNameStringW(certificate.get(), type, 0, nullptr, buffer.data(), 8), 1u);
    EXPECT_EQ(buffer[0], 0);
    if (RunningUnderWine()) continue;  // Wine answers an unknown type with no error set
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  }
}

}  // namespace
}  // namespace qlsign::test
