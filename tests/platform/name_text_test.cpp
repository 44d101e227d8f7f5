// Names as text: CertNameToStrW and CertGetNameStringW (attribute lookup) on names that OpenSSL's
// command line encoded (tests/fixtures/names). Under Wine the expected texts are checked against
// the real crypt32; rows where Wine departs from the platform's documented rules skip there.
#include <algorithm>
#include <array>
#include <iterator>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/wine_detection.h"
#include "der_fixture_table.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// Checks how the platform turns DER-encoded distinguished names into text, both whole names and
// single attributes of a certificate. The names come from a table that the fixture loads for the
// suite; a label picks one and yields a blob that points into that table. The table-driven tests
// first ask for the size with a null buffer, then render into a buffer full of 'X', so length,
// text and terminator are checked separately. Lengths are UTF-16 units and include the terminator.
// Further tests cover short buffers, input that does not decode, and the last error.
constexpr DWORD kX500 = CERT_X500_NAME_STR;
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Wine's departures from the documented rules, given as the skip reasons.
constexpr const char* kWineLastSpace =
    "Wine decides on quotes by the next-to-last character instead of the last";
constexpr const char* kWineNoQuoting = "Wine ignores CERT_NAME_STR_NO_QUOTING_FLAG";
constexpr const char* kWineOidPrefix = "Wine writes types without key name without \"OID.\"";
constexpr const char* kWineUniversal = "Wine cannot decode UniversalString values";
constexpr const char* kWineT61Utf8 =
    "Wine decodes T61 strings as 8-bit characters only, never trying UTF-8 first";

// One rendering to check. A fixture row may appear several times with different string types, but
// the pair of label and string type must stay unique, because the test name is built from both.
struct NameCase {
  const char* label;  // row of names.txt
  DWORD str_type;
  const char* expected;  // UTF-8
  // Rows that leave this out run everywhere. A text here skips the row under Wine and is shown as
  // the reason.
  const char* wine_skip = nullptr;
};

// GoogleTest shows a case as the fixture row and the text it must give.
void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.label << " as \"" << row.expected << "\"";
}

// 30 times 10 gives 300 characters. With "CN=" that is 303, and 304 with the terminator, which
// still fits the 1024 units of the rendering test.
const std::string kLongValue = [] {
  std::string value;
  for (int i = 0; i < 30; ++i) value += "abcdefghij";
  return value;
}();
// Must be defined before kNameCases, which keeps the pointer from c_str(): these objects are
// initialised in the order of their definitions, and the string must not change afterwards.
const std::string kLongName = "CN=" + kLongValue;

// The X.500 rows show when a value gets quotes: for a leading or trailing space, a line break, a
// quote, or one of , + = < > # ; in it. A quote inside is doubled, so Say "Hi" becomes "Say
// ""Hi""". An inner space or a backslash leaves the value bare.
const NameCase kNameCases[] = {
    {"plain", kX500, "C=DE, O=Probe Org, CN=Probe Signer"},
    {"plain", CERT_SIMPLE_NAME_STR, "DE, Probe Org, Probe Signer"},
    {"plain", CERT_OID_NAME_STR, "2.5.4.6=DE, 2.5.4.10=Probe Org, 2.5.4.3=Probe Signer"},
    {"plain", kX500 | CERT_NAME_STR_REVERSE_FLAG, "CN=Probe Signer, O=Probe Org, C=DE"},
    {"plain", kX500 | CERT_NAME_STR_SEMICOLON_FLAG, "C=DE; O=Probe Org; CN=Probe Signer"},
    {"plain", kX500 | CERT_NAME_STR_CRLF_FLAG, "C=DE\r\nO=Probe Org\r\nCN=Probe Signer"},
    {"plain", kX500 | CERT_NAME_STR_COMMA_FLAG, "C=DE, O=Probe Org, CN=Probe Signer"},
    {"empty", kX500, ""},
    {"empty_value", kX500, "CN="},
    {"multi_valued", kX500, "C=DE, O=Org + OU=Unit + CN=Alice"},
    {"multi_valued", kX500 | CERT_NAME_STR_NO_PLUS_FLAG, "C=DE, O=Org OU=Unit CN=Alice"},
    {"multi_valued", kX500 | CERT_NAME_STR_REVERSE_FLAG, "O=Org + OU=Unit + CN=Alice, C=DE"},
    {"comma", kX500, "CN=\"Doe, John\""},
    {"comma", CERT_SIMPLE_NAME_STR, "\"Doe, John\""},
    {"comma", kX500 | CERT_NAME_STR_NO_QUOTING_FLAG, "CN=Doe, John", kWineNoQuoting},
    {"quote", kX500, "O=\"Say \"\"Hi\"\"\""},
    {"quote", kX500 | CERT_NAME_STR_NO_QUOTING_FLAG, "O=Say \"Hi\"", kWineNoQuoting},
    {"leading_space", kX500, "CN=\" lead\""},
    {"trailing_space", kX500, "CN=\"trail \"", kWineLastSpace},
    {"inner_space", kX500, "CN=in ner"},
    {"space_before_last", kX500, "CN=a b", kWineLastSpace},
    {"plus", kX500, "CN=\"a+b\""},
    {"equals", kX500, "CN=\"a=b\""},
    {"angles", kX500, "CN=\"x<y>z\""},
    {"hash", kX500, "CN=\"#1\""},
    {"semicolon", kX500, "CN=\"a;b\""},
    {"newline", kX500, "CN=\"line\nbreak\""},
    {"backslash", kX500, "CN=a\\b"},
    {"utf8", kX500, "CN=Jürgen Weiß 中文"},
    {"invalid_utf8", kX500, "CN=a\uFFFDb"},
    {"bmp", kX500, "CN=Ärger 中"},
    {"t61", kX500, "CN=Müller"},
    {"t61_utf8", kX500, "CN=Müller", kWineT61Utf8},  // UTF-8 bytes under the T61 tag
    {"universal", kX500, "CN=Smile 😀", kWineUniversal},
    {"ia5_email", kX500, "CN=Alice, E=alice@example.com"},
    {"domain_components", kX500, "DC=com, DC=example, CN=host"},
    {"unknown_oid", kX500, "OID.1.2.3.4=value, OID.0.9.2342.19200300.100.1.1=uid1, CN=x",
     kWineOidPrefix},
    {"unknown_oid", CERT_OID_NAME_STR, "1.2.3.4=value, 0.9.2342.19200300.100.1.1=uid1, 2.5.4.3=x"},
    {"octet_value", CERT_OID_NAME_STR, "1.2.3.4="},
    {"short_names", kX500,
     "C=DE, S=Bayern, L=Munich, STREET=Main St, T=Dr, G=Anna, I=AB, SN=Berg, SERIALNUMBER=42, "
     "Description=Desc, PostalCode=80331, POBox=PB1, Phone=\"+49 89\", X21Address=4711, "
     "dnQualifier=q1"},
    {"long_cn", kX500, kLongName.c_str()},
    {"first_of_two_cns", kX500, "CN=First, O=Org, CN=Second"},
};

// Each suite built on this class loads and frees its own table through the one static pointer.
// NameTexts inherits it and is a suite of its own; that works because GoogleTest runs suites one
// after another.
class NameTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { names_ = new DerTable(ReadDerTable("names.txt")); }
  static void TearDownTestSuite() {
    delete names_;
    names_ = nullptr;
  }

  // Returns a view, not a copy: the blob points at the table's bytes and is valid until the
  // suite's teardown. An unknown label records a failure and gives an empty blob, so end() is not
  // dereferenced. ASSERT_NE cannot be used here, since it needs a function that returns void.
  static CERT_NAME_BLOB Name(const std::string& label) {
    const auto found = names_->find(label);
    EXPECT_NE(found, names_->end()) << "no name " << label << " in " QLSIGN_FIXTURES_DIR;
    if (found == names_->end()) return CERT_NAME_BLOB{0, nullptr};
    return CERT_NAME_BLOB{static_cast<DWORD>(found->second.size()), found->second.data()};
  }

  static DerTable* names_;
};

DerTable* NameTextTest::names_ = nullptr;

// "X500_REVERSE": the string type and its flags, for the case's name.
std::string StrTypeName(DWORD str_type) {
  // The suffixes follow the order of this array, not the order in which a row combines its flags.
  static const std::pair<DWORD, const char*> kFlags[] = {
      {CERT_NAME_STR_REVERSE_FLAG, "_REVERSE"}, {CERT_NAME_STR_SEMICOLON_FLAG, "_SEMICOLON"},
      {CERT_NAME_STR_CRLF_FLAG, "_CRLF"},       {CERT_NAME_STR_COMMA_FLAG, "_COMMA"},
      {CERT_NAME_STR_NO_PLUS_FLAG, "_NO_PLUS"}, {CERT_NAME_STR_NO_QUOTING_FLAG, "_NO_QUOTING"},
  };
  // The base type is in the low byte and the flags lie above it. For kX500 |
  // CERT_NAME_STR_REVERSE_FLAG the mask leaves X500, and the loop below then adds _REVERSE.
  const DWORD base = str_type & 0xFF;
  // A base that is none of the three gets its number, such as TYPE7, so such a row would still
  // have a usable test name.
  std::string name = base == CERT_SIMPLE_NAME_STR ? "SIMPLE"
                     : base == CERT_OID_NAME_STR  ? "OID"
                     : base == CERT_X500_NAME_STR ? "X500"
                                                  : "TYPE" + std::to_string(base);
  for (const auto& [flag, suffix] : kFlags) {
    if ((str_type & flag) != 0) name += suffix;
  }
  return name;
}

class NameTexts : public NameTextTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTexts, RenderAsThePlatformDoes) {
  const NameCase& row = GetParam();
  if (row.wine_skip != nullptr && RunningUnderWine()) GTEST_SKIP() << row.wine_skip;
  CERT_NAME_BLOB name = Name(row.label);
  const std::u16string expected = Utf16(row.expected);
  const auto expected_size = static_cast<DWORD>(expected.size() + 1);
  // A null buffer with size 0 asks for the size needed. The empty_value row, "CN=", needs 4 units;
  // the emoji in the universal row takes two units, not one.
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, row.str_type, nullptr, 0), expected_size);
  // The filling gives the terminator check below its meaning: in a buffer of zeros, a missing
  // terminator would go unnoticed.
  std::vector<WCHAR> buffer(1024, 'X');
  const DWORD written = CertNameToStrW(X509_ASN_ENCODING, &name, row.str_type, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
  // Fatal, because written - 1 serves as length and index below, and a 0 would wrap around.
  // expected_size is at least 1, so whatever passes here is too.
  ASSERT_EQ(written, expected_size);
  EXPECT_EQ(Printable(Utf16(buffer.data(), written - 1)), Printable(expected));
  EXPECT_EQ(buffer[written - 1], 0);
}

INSTANTIATE_TEST_SUITE_P(Names, NameTexts, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // Gives names such as plain_X500_REVERSE. GoogleTest accepts only
                           // letters, digits and underscores here, so a new fixture label has to
                           // keep to them.
                           return std::string(info.param.label) + "_" +
                                  StrTypeName(info.param.str_type);
                         });

// A name the generator wrote that no case renders is a vector nobody checks.
TEST_F(NameTextTest, EveryNameOfTheFileHasACase) {
  // The check in the loop is not fatal, so one run reports all names without a case instead of
  // stopping at the first.
  for (const auto& [label, der] : *names_) {
    EXPECT_TRUE(std::any_of(std::begin(kNameCases), std::end(kNameCases),
                            [&label = label](const NameCase& row) { return label == row.label; }))
        << "names.txt has \"" << label << "\", which no case renders";
  }
}

// Where the buffer ends, the text is cut: N - 1 characters and the terminator, nothing beyond.
TEST_F(NameTextTest, CutsTheTextToTheBuffer) {
  CERT_NAME_BLOB name = Name("plain");
  const std::u16string full = u"C=DE, O=Probe Org, CN=Probe Signer";
  // The full text has 34 characters and needs 35 units. Sizes 1, 10 and 34 cut it to 0, 9 and 33
  // characters, 35 fits exactly, and 36 leaves one unit over.
  for (const DWORD size : {DWORD{1}, DWORD{10}, DWORD{34}, DWORD{35}, DWORD{36}}) {
    SCOPED_TRACE(size);
    std::vector<WCHAR> buffer(40, 'X');
    const DWORD written = CertNameToStrW(X509_ASN_ENCODING, &name, kX500, buffer.data(), size);
    // For size 36 there is room for 35 characters but the text ends after 34, so the result is 35
    // and not the size passed in.
    const DWORD kept = std::min<DWORD>(size - 1, static_cast<DWORD>(full.size()));
    EXPECT_EQ(written, kept + 1);
    EXPECT_EQ(Utf16(buffer.data(), kept), full.substr(0, kept));
    EXPECT_EQ(buffer[kept], 0);
    for (std::size_t at = size; at < buffer.size(); ++at) ASSERT_EQ(buffer[at], 'X') << at;
  }
  // A size of 0 asks for the size, like a null buffer, and writes nothing.
  std::array<WCHAR, 4> buffer{'X', 'X', 'X', 'X'};
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, kX500, buffer.data(), 0), full.size() + 1);
  EXPECT_EQ(buffer[0], 'X');
}

TEST_F(NameTextTest, CutsInsideAnAttributeKey) {
  QLSIGN_SKIP_UNDER_WINE("Wine writes past a buffer that ends inside an attribute's key");
  CERT_NAME_BLOB name = Name("plain");
  std::array<WCHAR, 8> buffer;
  buffer.fill('X');
  // Size 2 has room for one character and the terminator, so the cut falls between the key C and
  // its equals sign.
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, kX500, buffer.data(), 2), 2u);
  // Reads three units although the call was given two: the X shows that the third was left alone.
  // The explicit length is needed because the literal has a zero in the middle.
  EXPECT_EQ(Utf16(buffer.data(), 3), std::u16string(u"C\0X", 3));
}

// Bytes that are no name give the empty text (1, the terminator) and the decoder's error code.
TEST_F(NameTextTest, GivesTheEmptyTextForBytesThatAreNoName) {
  struct Garbage {
    const char* label;
    Bytes der;
    DWORD error;
  };
  const Garbage cases[] = {
      {"set instead of sequence", FromHex("31020500"), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"relative name not a set", FromHex("30023000"), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"cut short", FromHex("300b3109300706035504030c05"), static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
      {"BMPString of an odd length", FromHex("300f310d300b06035504031e0300410042"),
       static_cast<DWORD>(CRYPT_E_ASN1_CORRUPT)},
  };
  for (const Garbage& row : cases) {
    SCOPED_TRACE(row.label);
    // A copy that can be written to, since the blob takes a non-const pointer and the rows are
    // const. It must live as long as the blob.
    Bytes der = row.der;
    CERT_NAME_BLOB name{static_cast<DWORD>(der.size()), der.data()};
    std::array<WCHAR, 8> buffer;
    buffer.fill('X');
    // Clears what an earlier row left behind, so that a stale code cannot satisfy the comparison
    // below.
    SetLastError(0);
    EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, kX500, buffer.data(), 8), 1u);
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(buffer[0], 0);
    // The size query agrees with the real call: bytes that do not decode need 1 unit, not 0.
    EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, kX500, nullptr, 0), 1u);
  }
}

TEST_F(NameTextTest, DecodesOnlyX509Names) {
  // The name itself is well formed, so the encoding type 0 is the one thing wrong. No decoder is
  // found for that type, hence ERROR_FILE_NOT_FOUND and not an ASN.1 error.
  CERT_NAME_BLOB name = Name("plain");
  std::array<WCHAR, 8> buffer;
  buffer.fill('X');
  SetLastError(0);
  EXPECT_EQ(CertNameToStrW(0, &name, kX500, buffer.data(), 8), 1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(buffer[0], 0);
}

// An empty relative name (SET {}) has no text of its own, but the separators around it stay.
TEST_F(NameTextTest, KeepsTheSeparatorOfAnEmptyRelativeName) {
  Bytes der = FromHex("300f3100310b300906035504030c026162");
  CERT_NAME_BLOB name{static_cast<DWORD>(der.size()), der.data()};
  std::array<WCHAR, 16> buffer{};
  // Seven characters and the terminator. If the empty part were dropped with its separator, the
  // text would be CN=ab and the result 6.
  ASSERT_EQ(CertNameToStrW(X509_ASN_ENCODING, &name, kX500, buffer.data(), 16), 8u);
  EXPECT_EQ(Utf16(buffer.data(), 7), u", CN=ab");
}

// A certificate information whose subject and issuer are fixture names, inside a context, as
// CertGetNameStringW reads them.
class CertificateWithNames {
 public:
  // Takes over the blobs with their pointers, so the DER behind both names must outlive this
  // object. The fields not set here stay zero; there is no encoded certificate behind the context.
  CertificateWithNames(CERT_NAME_BLOB subject, CERT_NAME_BLOB issuer) {
    info_.Subject = subject;
    info_.Issuer = issuer;
    context_.dwCertEncodingType = kEncoding;
    context_.pCertInfo = &info_;
  }
  // context_ points at info_ in the same object. A copied context_ would still point at the info_
  // of the source.
  CertificateWithNames(const CertificateWithNames&) = delete;
  CertificateWithNames& operator=(const CertificateWithNames&) = delete;

  // Lends a pointer into this object. The platform did not allocate this context, so it must not
  // be handed to CertFreeCertificateContext.
  [[nodiscard]] PCCERT_CONTEXT context() const { return &context_; }

 private:
  CERT_INFO info_{};
  CERT_CONTEXT context_{};
};

// The attribute lookup of CertGetNameStringW, as the library calls it.
DWORD AttributeText(PCCERT_CONTEXT certificate, DWORD flags, const char* oid, WCHAR* buffer,
                    DWORD size) {
  // For CERT_NAME_ATTR_TYPE the type parameter is the OID string. It is declared as a plain void
  // pointer, hence the cast.
  return CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, flags, const_cast<char*>(oid), buffer,
                            size);
}

constexpr const char* kCommonName = "2.5.4.3";

TEST_F(NameTextTest, FindsTheAttributeValueUnquoted) {
  struct AttributeCase {
    const char* subject;
    DWORD flags;
    const char* oid;
    const char* expected;
  };
  // The lookup gives the bare value: the comma row is Doe, John here but stands in quotes in a
  // whole name. A missing attribute gives the empty text with size 1, and of two common names the
  // first one counts.
  const AttributeCase cases[] = {
      {"plain", 0, kCommonName, "Probe Signer"},
      {"comma", 0, kCommonName, "Doe, John"},
      {"leading_space", 0, kCommonName, " lead"},
      {"bmp", 0, kCommonName, "Ärger 中"},
      {"multi_valued", 0, kCommonName, "Alice"},
      {"first_of_two_cns", 0, kCommonName, "First"},
      {"quote", 0, kCommonName, ""},  // no common name
      {"empty", 0, kCommonName, ""},
      {"plain", 0, "2.5.4.10", "Probe Org"},
      {"plain", CERT_NAME_ISSUER_FLAG, kCommonName, "Alice"},
      {"plain", CERT_NAME_ISSUER_FLAG, "1.2.840.113549.1.9.1", "alice@example.com"},
      {"long_cn", 0, kCommonName, kLongValue.c_str()},
  };
  for (const AttributeCase& row : cases) {
    SCOPED_TRACE(std::string(row.subject) + " " + row.oid + " flags " + std::to_string(row.flags));
    // The issuer is the same for all rows, so with CERT_NAME_ISSUER_FLAG the common name for
    // "plain" changes from Probe Signer to Alice. An ignored flag would show.
    const CertificateWithNames certificate(Name(row.subject), Name("ia5_email"));
    const std::u16string expected = Utf16(row.expected);
    const auto expected_size = static_cast<DWORD>(expected.size() + 1);
    EXPECT_EQ(AttributeText(certificate.context(), row.flags, row.oid, nullptr, 0), expected_size);
    std::vector<WCHAR> buffer(512, 'X');
    const DWORD written = AttributeText(certificate.context(), row.flags, row.oid, buffer.data(),
                                        static_cast<DWORD>(buffer.size()));
    ASSERT_EQ(written, expected_size);
    EXPECT_EQ(Printable(Utf16(buffer.data(), written - 1)), Printable(expected));
    EXPECT_EQ(buffer[written - 1], 0);
  }
}

TEST_F(NameTextTest, CutsTheAttributeValueToTheBuffer) {
  const CertificateWithNames certificate(Name("plain"), Name("plain"));
  std::array<WCHAR, 8> buffer;
  buffer.fill('X');
  // Five units hold four characters and the terminator; the sixth must keep its filling.
  EXPECT_EQ(AttributeText(certificate.context(), 0, kCommonName, buffer.data(), 5), 5u);
  EXPECT_EQ(Utf16(buffer.data(), 6), std::u16string(u"Prob\0X", 6));
  // The buffer still begins with P from the call before, so a zero at index 0 can only come from
  // this call.
  EXPECT_EQ(AttributeText(certificate.context(), 0, kCommonName, buffer.data(), 1), 1u);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(NameTextTest, GivesTheEmptyAttributeTextForANameThatIsNone) {
  // Must outlive the certificate, which keeps a pointer to these bytes. The subject is a proper
  // name, so the expected error also shows that the flag made the platform read the issuer.
  Bytes garbage = FromHex("31020500");
  const CertificateWithNames certificate(Name("plain"),
                                         {static_cast<DWORD>(garbage.size()), garbage.data()});
  std::array<WCHAR, 8> buffer;
  buffer.fill('X');
  SetLastError(0);
  EXPECT_EQ(
      AttributeText(certificate.context(), CERT_NAME_ISSUER_FLAG, kCommonName, buffer.data(), 8),
      1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
}  // namespace qlsign::test
