// Name texts of store certificates as walks ask for them again and again: a text formed once for
// a certificate must be the one its bytes give for the type, flags and buffer of every later call,
// and never outlive the certificate (another process's change, a removal, a changed property).
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace qlsign::test {
namespace {

using Text = std::u16string;

constexpr DWORD kX500 = CERT_X500_NAME_STR;
constexpr char kCommonName[] = "2.5.4.3";
constexpr char kOrganization[] = "2.5.4.10";

Text NameToStr(const CERT_NAME_BLOB& name, DWORD strType, DWORD chars = 1024) {
  std::vector<WCHAR> buffer(chars, u'#');
  const DWORD written = CertNameToStrW(X509_ASN_ENCODING, &name, strType, buffer.data(), chars);
  EXPECT_GE(written, 1u);
  return Text(buffer.data(), written - 1);
}

// The same text formed from a copy of the blob: no certificate holds it, so nothing kept serves.
Text NameToStrOfCopy(const CERT_NAME_BLOB& name, DWORD strType) {
  Bytes copy(name.pbData, name.pbData + name.cbData);
  const CERT_NAME_BLOB blob{static_cast<DWORD>(copy.size()), copy.data()};
  return NameToStr(blob, strType);
}

Text NameString(PCCERT_CONTEXT context, DWORD type, DWORD flags, const void* para,
                DWORD chars = 260) {
  std::vector<WCHAR> buffer(chars, u'#');
  const DWORD written = CertGetNameStringW(context, type, flags, para, buffer.data(), chars);
  EXPECT_GE(written, 1u);
  return Text(buffer.data(), written - 1);
}

// The subjects' X.500 texts and common names of the personal store, in store order.
struct Walked {
  std::vector<Text> subjects;
  std::vector<Text> commonNames;
  bool operator==(const Walked&) const = default;
};

Walked WalkMy() {
  Walked walked;
  const HCERTSTORE store = OpenMy();
  EXPECT_NE(store, nullptr);
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    walked.subjects.push_back(NameToStr(context->pCertInfo->Subject, kX500));
    walked.commonNames.push_back(NameString(context, CERT_NAME_ATTR_TYPE, 0, kCommonName));
  }
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
  return walked;
}

void AddToMy(const std::vector<std::string>& fixtures) {
  const HCERTSTORE store = OpenMy();
  for (const std::string& fixture : fixtures) {
    EXPECT_TRUE(AddEncoded(store, ReadFixture(fixture), CERT_STORE_ADD_NEW)) << fixture;
  }
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// Deletes every certificate of the personal store.
void EmptyMy() {
  const HCERTSTORE store = OpenMy();
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, nullptr)) != nullptr) {
    EXPECT_TRUE(CertDeleteCertificateFromStore(context));
  }
  EXPECT_TRUE(CertCloseStore(store, 0));
}

class StoreNameTexts : public PlatformFolderTest {};

TEST_F(StoreNameTexts, EachTypeFlagAndBufferGetsItsOwnText) {
  AddToMy({"high_serial.der"});
  const HCERTSTORE store = OpenMy();
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  const CERT_INFO& info = *context->pCertInfo;

  // Asked in turns, twice, so that a text kept under the wrong key shows in the second round.
  const std::array<DWORD, 6> strTypes = {
      kX500,
      CERT_SIMPLE_NAME_STR,
      CERT_OID_NAME_STR,
      kX500 | CERT_NAME_STR_REVERSE_FLAG,
      kX500 | CERT_NAME_STR_SEMICOLON_FLAG,
      kX500 | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_CRLF_FLAG,
  };
  for (int round = 0; round < 2; ++round) {
    for (const DWORD strType : strTypes) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", type 0x" << std::hex << strType);
      EXPECT_EQ(NameToStr(info.Subject, strType), NameToStrOfCopy(info.Subject, strType));
      EXPECT_EQ(NameToStr(info.Issuer, strType), NameToStrOfCopy(info.Issuer, strType));
    }
  }
  EXPECT_EQ(NameToStr(info.Subject, kX500), u"C=DE, CN=High Serial");
  EXPECT_EQ(NameToStr(info.Subject, kX500 | CERT_NAME_STR_REVERSE_FLAG), u"CN=High Serial, C=DE");
  EXPECT_EQ(NameToStr(info.Issuer, kX500), u"C=DE, O=Store Fixture Org, CN=Store Fixture CA");
  EXPECT_EQ(NameToStr(info.Issuer, CERT_SIMPLE_NAME_STR),
            u"DE, Store Fixture Org, Store Fixture CA");
  // A short buffer cuts the text of that call only.
  EXPECT_EQ(NameToStr(info.Issuer, kX500, 5), u"C=DE");
  EXPECT_EQ(NameToStr(info.Issuer, kX500), u"C=DE, O=Store Fixture Org, CN=Store Fixture CA");
  // A bad encoding type fails even where the text was formed before.
  WCHAR buffer[64];
  EXPECT_EQ(CertNameToStrW(0, &info.Issuer, kX500, buffer, 64), 1u);
  EXPECT_EQ(buffer[0], 0);

  const DWORD x500 = kX500;
  const DWORD simple = CERT_SIMPLE_NAME_STR;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    EXPECT_EQ(NameString(context, CERT_NAME_ATTR_TYPE, 0, kCommonName), u"High Serial");
    EXPECT_EQ(NameString(context, CERT_NAME_ATTR_TYPE, CERT_NAME_ISSUER_FLAG, kCommonName),
              u"Store Fixture CA");
    EXPECT_EQ(NameString(context, CERT_NAME_ATTR_TYPE, 0, kOrganization), u"");
    EXPECT_EQ(NameString(context, CERT_NAME_ATTR_TYPE, CERT_NAME_ISSUER_FLAG, kOrganization),
              u"Store Fixture Org");
    EXPECT_EQ(NameString(context, CERT_NAME_RDN_TYPE, 0, &x500), u"C=DE, CN=High Serial");
    EXPECT_EQ(NameString(context, CERT_NAME_RDN_TYPE, 0, &simple), u"DE, High Serial");
    EXPECT_EQ(NameString(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr), u"High Serial");
    EXPECT_EQ(NameString(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr),
              u"Store Fixture CA");
    EXPECT_EQ(NameString(context, CERT_NAME_ATTR_TYPE, CERT_NAME_ISSUER_FLAG, kCommonName, 6),
              u"Store");
  }
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(StoreNameTexts, AChangedFriendlyNameIsShownAtOnce) {
  AddToMy({"high_serial.der"});
  const HCERTSTORE store = OpenMy();
  const PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(NameString(context, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr), u"High Serial");
  for (const Text& friendly : {Text(u"First"), Text(u"Second")}) {
    Text terminated = friendly + u'\0';
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(terminated.size() * 2),
                         reinterpret_cast<BYTE*>(terminated.data())};
    ASSERT_TRUE(CertSetCertificateContextProperty(context, CERT_FRIENDLY_NAME_PROP_ID, 0, &blob));
    EXPECT_EQ(NameString(context, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr), friendly);
  }
  EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(StoreNameTexts, AStoreChangedByAnotherProcessShowsTheNewCertificatesTexts) {
  AddToMy({"high_serial.der", "short_serial.der"});
  const Walked before = WalkMy();
  EXPECT_EQ(before.commonNames, (std::vector<Text>{u"High Serial", u"Short Serial"}));
  EXPECT_EQ(WalkMy(), before);  // the second walk is served by what the first formed

  // Another process removes both and adds two others, the first of them where the first was.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EmptyMy();
    AddToMy({"far_expiry.der", "ca.der"});
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const Walked after = WalkMy();
  EXPECT_EQ(after.subjects, (std::vector<Text>{u"CN=Far Expiry",
                                               u"C=DE, O=Store Fixture Org, CN=Store Fixture CA"}));
  EXPECT_EQ(after.commonNames, (std::vector<Text>{u"Far Expiry", u"Store Fixture CA"}));
}

TEST_F(StoreNameTexts, ACertificateAddedWhereARemovedOneWasShowsItsOwnTexts) {
  // Removed and added in turns, so that decodings and contexts come to lie where freed ones lay.
  const std::array<std::pair<std::string, Text>, 4> fixtures = {{
      {"high_serial.der", u"High Serial"},
      {"short_serial.der", u"Short Serial"},
      {"far_expiry.der", u"Far Expiry"},
      {"ca.der", u"Store Fixture CA"},
  }};
  for (int round = 0; round < 12; ++round) {
    const auto& [fixture, commonName] = fixtures[static_cast<std::size_t>(round) % fixtures.size()];
    SCOPED_TRACE(fixture);
    EmptyMy();
    AddToMy({fixture});
    const Walked walked = WalkMy();
    ASSERT_EQ(walked.commonNames, std::vector<Text>{commonName});
    const Bytes der = ReadFixture(fixture);
    const PCCERT_CONTEXT alone =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(walked.subjects.front(), NameToStrOfCopy(alone->pCertInfo->Subject, kX500));
    EXPECT_TRUE(CertFreeCertificateContext(alone));
  }
}

}  // namespace
}  // namespace qlsign::test
