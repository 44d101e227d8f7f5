// doctor's reasons against the platform itself, on both hosts: each way a certificate of the
// personal store cannot sign, set up through the platform's calls, gives its own code.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/throw_away_platform_folder.h"
#include "doctor_signing.h"
#include "exports/signing_store.h"
#include "platform_codes.h"

namespace qlsign::tool {
namespace {

using test::kAnna;
using test::kBernd;

std::basic_string<WCHAR> Wide(const char* text) {
  return std::basic_string<WCHAR>(text, text + std::char_traits<char>::length(text));
}

class DoctorSigning : public test::SigningStore {
 public:
  using SigningStore::PutWithKey;

  // Bernd's certificate with a key provider info that names `container` of `provider`.
  void PutBerndAt(const char* container, const WCHAR* provider, DWORD keySpec) {
    std::basic_string<WCHAR> containerName = Wide(container);
    std::basic_string<WCHAR> providerName = provider;
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = containerName.data();
    info.pwszProvName = providerName.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = keySpec;
    PutWithKeyProviderInfo(kBernd.certificate, info);
  }
};

struct Case {
  const char* what;
  std::function<void(DoctorSigning&)> setUp;
  const char* serial;
  uint32_t code;  // 0: the certificate can sign
};

// Anna's key goes into the container "qlsign-signing-brixholt-sign-anna-1" (AT_KEYEXCHANGE).
const Case kCases[] = {
    {"a key that signs", [](DoctorSigning& s) { s.PutWithKey(kAnna, AT_KEYEXCHANGE); },
     kAnna.serial, 0},
    {"no certificate of that serial", [](DoctorSigning& s) { s.PutWithKey(kAnna, AT_KEYEXCHANGE); },
     "2A2B", kCryptENotFound},
    {"the provider absent",
     [](DoctorSigning& s) {
       s.PutBerndAt("qlsign-doctor-anything", Wide("QLSign No Such Provider").c_str(),
                    AT_KEYEXCHANGE);
     },
     kBernd.serial, kNteKeysetNotDef},
    {"the container missing",
     [](DoctorSigning& s) {
       s.PutBerndAt("qlsign-doctor-no-such-container", MS_ENHANCED_PROV_W, AT_KEYEXCHANGE);
     },
     kBernd.serial, kNteBadKeyset},
    {"no key of the kind the key provider info names",
     [](DoctorSigning& s) {
       s.PutWithKey(kAnna, AT_KEYEXCHANGE);
       s.PutBerndAt("qlsign-signing-brixholt-sign-anna-1", MS_ENHANCED_PROV_W, AT_SIGNATURE);
     },
     kBernd.serial, kNteNoKey},
    {"another certificate's key",
     [](DoctorSigning& s) {
       s.PutWithKey(kAnna, AT_KEYEXCHANGE);
       s.PutBerndAt("qlsign-signing-brixholt-sign-anna-1", MS_ENHANCED_PROV_W, AT_KEYEXCHANGE);
     },
     kBernd.serial, kNteBadSignature},
};

class DoctorReason : public DoctorSigning, public ::testing::WithParamInterface<Case> {};

TEST_P(DoctorReason, CarriesThePlatformsCode) {
  const Case& c = GetParam();
  c.setUp(*this);
  if (HasFatalFailure()) return;
  const SigningDiagnosis diagnosis = DiagnoseSigning(c.serial);
  if (c.code == 0) {
    EXPECT_TRUE(diagnosis.canSign) << diagnosis.verdict;
    EXPECT_EQ(diagnosis.verdict, "can sign");
  } else {
    EXPECT_FALSE(diagnosis.canSign);
    EXPECT_EQ(diagnosis.verdict.rfind("cannot sign: ", 0), 0u) << diagnosis.verdict;
    EXPECT_NE(diagnosis.verdict.find("(" + CodeText(c.code) + "); next: "), std::string::npos)
        << diagnosis.verdict;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorReason, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A certificate without a key provider info whose key no container holds. Windows and this
// platform also look for the key by the certificate's public key first.
TEST_F(DoctorSigning, ACertificateWithoutAKeyHasNoKeyProperty) {
  Put({"osmk-sign-greta"});
  const SigningDiagnosis diagnosis = DiagnoseSigning("2A2A");
  EXPECT_FALSE(diagnosis.canSign);
  EXPECT_NE(diagnosis.verdict.find("(" + CodeText(kCryptENoKeyProperty) + ")"), std::string::npos)
      << diagnosis.verdict;
}

}  // namespace
}  // namespace qlsign::tool
