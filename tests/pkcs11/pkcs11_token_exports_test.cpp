// PKCS #11 tokens through the exports and the platform's provider calls, on SoftHSM2 tokens that
// pkcs11-tool filled: listed in the personal store, the card's PIN checked by the card, signatures
// made by C_Sign that OpenSSL verifies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/throw_away_platform_folder.h"
#include "cryptoapi.h"
#include "exports/openssl_command.h"
#include "exports/signature_calls.h"
#include "pkcs11/softhsm_tokens.h"

namespace qlsign::test {
namespace {

auto* const kTokens =
    static_cast<SoftHsmTokens*>(::testing::AddGlobalTestEnvironment(new SoftHsmTokens));

const std::string kAnnaSerial = "008F3A5C7E91B2D4F6";
const std::string kGretaSerial = "2A2A";

int32_t VerifyPin(const std::string& serial, const std::string& pin) {
  const std::u16string wideSerial = ToU16(serial);
  const std::u16string widePin = ToU16(pin);
  return CSP_VerifyCertPin(wideSerial.c_str(), widePin.c_str());
}

TEST(Pkcs11Tokens, ListedAfterTheBuiltInProvidersWithTwinsNamedBySerial) {
  const std::vector<std::u16string> names = ProviderNames();
  ASSERT_FALSE(names.empty());
  EXPECT_NE(std::find(names.begin(), names.end(), ToU16(kCardLabel)), names.end());
  std::vector<std::u16string> twins;
  for (const std::u16string& name : names) {
    if (name.rfind(u"Twin (", 0) == 0 && name.back() == u')') twins.push_back(name);
  }
  ASSERT_EQ(twins.size(), 2u) << "both tokens labelled Twin carry their serial numbers";
  EXPECT_NE(twins[0], twins[1]);
  EXPECT_EQ(std::find(names.begin(), names.end(), ToU16(kTwinLabel)), names.end());
}

TEST(Pkcs11Tokens, ContainersAreTheRsaKeysOnly) {
  HCRYPTPROV provider = 0;
  const std::u16string name = ToU16(kCardLabel);
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, reinterpret_cast<LPCWSTR>(name.c_str()),
                                   PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  std::vector<std::string> containers;
  for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
    BYTE buffer[128] = {};
    DWORD size = sizeof(buffer);
    if (!CryptGetProvParam(provider, PP_ENUMCONTAINERS, buffer, &size, flags)) break;
    containers.emplace_back(reinterpret_cast<const char*>(buffer));
  }
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  // The EC key pair and the certificate without a key make no container.
  EXPECT_EQ(containers, std::vector<std::string>{"anna"});
}

TEST(Pkcs11Tokens, AnUnknownTokenNameIsNoProvider) {
  HCRYPTPROV provider = 0;
  SetLastError(0);
  EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, u"No Such Card", PROV_RSA_FULL,
                                    CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), NTE_KEYSET_NOT_DEF);
}

TEST(Pkcs11Tokens, CertificatesWithKeysAreInThePersonalStore) {
  const std::string list = MyCertList();
  EXPECT_NE(list.find("Anna Schmidt||" + kAnnaSerial), std::string::npos) << list;
  EXPECT_EQ(list.find("||" + kGretaSerial), std::string::npos) << list;
  EXPECT_GE(CSP_GetCertCountForIssuerFromMy(nullptr), 1);
  std::vector<CSP_WCHAR> serial(128, 0);
  ASSERT_NE(CSP_SelectFirstCertForIssuer(u"Brixholt", serial.data(), 128), nullptr);
  EXPECT_EQ(std::u16string(serial.data()), ToU16(kAnnaSerial));
}

// One process, one login: the wrong PIN is refused with the card's code, the right one is kept
// by the card for every signature after it.
TEST(Pkcs11Tokens, TheCardChecksThePinAndItsKeySignsWhatOpenSslVerifies) {
  EXPECT_EQ(VerifyPin(kAnnaSerial, "0000"), 0);
  EXPECT_EQ(VerifyPin(kAnnaSerial, "1"), 0);
  ASSERT_EQ(VerifyPin(kAnnaSerial, kUserPin), 1);

  OpenSslFolder folder;
  const Bytes data{'P', 'a', 'y', ' ', 'B', 'o', 'b'};
  const std::string input = folder.Write("data", data);
  const Signing bare = SignBare(kAnnaSerial, data);
  ASSERT_EQ(bare.result, static_cast<int32_t>(kSignatureBytes));
  ASSERT_TRUE(folder.Run("pkey -in " + kPkiFolder + "brixholt-sign-anna.key -pubout -out " +
                         (folder / "anna.pub")));
  // The export turns the platform's byte order round, so OpenSSL reads it as it is.
  const std::string signature = folder.Write("bare.sig", bare.Output());
  EXPECT_TRUE(folder.Run("dgst -sha1 -verify " + (folder / "anna.pub") + " -signature " +
                         signature + " " + input))
      << folder.Output();

  const Signing message = SignPkcs7(kAnnaSerial, data);
  ASSERT_GT(message.result, 0);
  const std::string p7s = folder.Write("message.p7s", message.Output());
  EXPECT_TRUE(folder.Run("smime -verify -inform DER -noverify -in " + p7s + " -out " +
                         (folder / "content")))
      << folder.Output();
  EXPECT_EQ(folder.Read("content"), data);
  EXPECT_EQ(VerifyPkcs7(data, message.Output()), 1);
}

}  // namespace
}  // namespace qlsign::test
