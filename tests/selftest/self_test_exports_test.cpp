// The self-test through its export, on stores made from the fixture PKI through the platform's
// calls: the store it expects, and stores that differ from it in one point each.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "exports/signing_store.h"
#include "platform/platform.h"

#define SKIP_SIGNING_STORE_UNDER_WINE()                                \
  QLSIGN_SKIP_UNDER_WINE(                                              \
      "the self-test signs bare with a certificate made from its DER " \
      "bytes, for which Wine finds no key, so every store gives 0 there")

namespace qlsign::test {
namespace {

// One store and the self-test's verdict on it. The signer, when there is one, is Anna's
// "Brixholt" certificate with its key.
struct StoreCase {
  const char* name;
  bool signer;
  std::vector<std::string> certificates;  // without key, after the signer
  int32_t result;
};

// The "OSMK" signing certificate whose subject also has an exchange certificate.
const std::vector<std::string> kOsmkPair = {"pki/osmk-sign-juergen.cer",
                                            "pki/osmk-xchg-juergen.cer"};

std::vector<std::string> With(std::vector<std::string> certificates, const std::string& more) {
  certificates.push_back(more);
  return certificates;
}

const StoreCase kStores[] = {
    {"Expected", true, kOsmkPair, 1},
    // The exchange certificate of another subject does no harm: exchange certificates are not
    // listed, counted or selected.
    {"ExpectedWithAnotherExchangeCertificate", true, With(kOsmkPair, "pki/brixholt-xchg-anna.cer"),
     1},
    {"AThirdIssuer", true, With(kOsmkPair, "pki/langwort-sign-hanna.cer"), 0},
    {"NoOsmk", true, {}, 0},
    {"FirstOsmkWithoutExchangeCertificate",
     true,
     {"pki/osmk-sign-greta.cer", "pki/osmk-sign-juergen.cer", "pki/osmk-xchg-juergen.cer"},
     0},
    {"BrixholtWithoutKey", false, With(kOsmkPair, "pki/brixholt-sign-anna.cer"), 0},
};

class SelfTestOnStore : public SigningStore, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(SelfTestOnStore, HoldsOnlyOnTheStoreItExpects) {
  SKIP_SIGNING_STORE_UNDER_WINE();
  const StoreCase& store = GetParam();
  if (store.signer) PutWithKey(kAnna, AT_SIGNATURE);
  PutFiles(store.certificates);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(CSP_Tester(), store.result);
}

INSTANTIATE_TEST_SUITE_P(Stores, SelfTestOnStore, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

class SelfTestOnEmptyStore : public PersonalStoreFixture {};

TEST_F(SelfTestOnEmptyStore, FindsNothingToSelectAndFails) {
  ASSERT_TRUE(PersonalStoreInOrder().empty()) << "the test needs an empty personal store";
  EXPECT_EQ(CSP_Tester(), 0);
}

// Copies of a certificate, each with the low byte of its serial number changed so that the store
// keeps them apart; their signatures no longer hold, which the store does not look at.
std::vector<Bytes> SerialVariants(const Bytes& certificate, const std::array<BYTE, 4>& serialTlv,
                                  int copies) {
  const auto serial =
      std::search(certificate.begin(), certificate.end(), serialTlv.begin(), serialTlv.end());
  if (serial == certificate.end()) return {};
  const auto lowByte = (serial - certificate.begin()) + 3;
  std::vector<Bytes> variants;
  for (int i = 0; i < copies; ++i) {
    Bytes variant = certificate;
    variant[static_cast<std::size_t>(lowByte)] = static_cast<BYTE>(0x40 + i);
    variants.push_back(std::move(variant));
  }
  return variants;
}

class SelfTestOnLargeStore : public SigningStore {
 protected:
  void PutEncoded(const std::vector<Bytes>& certificates) {
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    ASSERT_NE(store, nullptr);
    for (const Bytes& der : certificates) {
      EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    }
    CertCloseStore(store, 0);
  }
  void TearDown() override {
    // The variants are not fixture files, so they go here rather than with the fixture's own.
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    if (store != nullptr) {
      std::vector<PCCERT_CONTEXT> doomed;
      for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
           c = CertEnumCertificatesInStore(store, c)) {
        const Bytes der(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
        if (std::find(variants_.begin(), variants_.end(), der) != variants_.end()) {
          doomed.push_back(CertDuplicateCertificateContext(c));
        }
      }
      for (PCCERT_CONTEXT c : doomed) CertDeleteCertificateFromStore(c);
      CertCloseStore(store, 0);
    }
    SigningStore::TearDown();
  }
  std::vector<Bytes> variants_;
};

TEST_F(SelfTestOnLargeStore, AListLongerThanTheLeastBufferIsReadWhole) {
  SKIP_SIGNING_STORE_UNDER_WINE();
  // 40 entries of a 259-character common name and a 4-character serial text: over 10,000
  // characters of list, more than the least buffer of 8192 holds.
  variants_ = SerialVariants(PkiCertificate("brixholt-sign-longcn"), {0x02, 0x02, 0x11, 0x08}, 40);
  ASSERT_EQ(variants_.size(), 40u);
  PutWithKey(kAnna, AT_SIGNATURE);
  PutFiles(kOsmkPair);
  PutEncoded(variants_);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CSP_GetCertCountForIssuerFromMy(nullptr), 42);
  EXPECT_EQ(CSP_Tester(), 1);
}

}  // namespace
}  // namespace qlsign::test
