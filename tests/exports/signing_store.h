// Fixture certificates in the personal store together with their private keys, through the
// platform's calls on both hosts: each key is imported into a container of its own of the
// Enhanced provider, which the certificate's key provider info names (what an import of a PKCS #12
// file into "MY" leaves). Certificates and containers go again after the test.
#ifndef QLSIGN_TESTS_EXPORTS_SIGNING_STORE_H
#define QLSIGN_TESTS_EXPORTS_SIGNING_STORE_H

#include <ios>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/personal_store.h"
#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::test {

// A fixture certificate and the PRIVATEKEYBLOB of its key, by their files under tests/fixtures.
struct Signer {
  const char* certificate;
  const char* keyBlob;
  const char* serial;
};

inline const Signer kAnna{"pki/brixholt-sign-anna.cer",
                          "containers/brixholt-sign-anna.keyx.private.blob", "008F3A5C7E91B2D4F6"};
inline const Signer kBernd{"pki/brixholt-both-bernd.cer",
                           "containers/brixholt-both-bernd.keyx.private.blob",
                           "1F2E3D4C5B6A79880102030405060708"};
inline const Signer kFelix{"pki/brixholt-sign-felix.cer",
                           "signatures/brixholt-sign-felix.keyx.private.blob", "2A2A"};
inline const Signer kGreta{"pki/osmk-sign-greta.cer",
                           "signatures/osmk-sign-greta.keyx.private.blob", "2A2A"};

class SigningStore : public PersonalStoreFixture {
 protected:
  // The certificate in "MY", its key in a new container as `keySpec` (AT_SIGNATURE or
  // AT_KEYEXCHANGE).
  void PutWithKey(const Signer& signer, DWORD keySpec) {
    std::basic_string<WCHAR> container = ContainerName(signer, keySpec);
    ImportKey(container, signer, keySpec);
    if (::testing::Test::HasFatalFailure()) return;
    std::basic_string<WCHAR> provider = MS_ENHANCED_PROV_W;
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container.data();
    info.pwszProvName = provider.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = keySpec;
    PutWithKeyProviderInfo(signer.certificate, info);
  }

  void TearDown() override {
    PersonalStoreFixture::TearDown();
    for (const std::basic_string<WCHAR>& name : containers_) DeleteKeyContainer(name);
  }

 private:
  static std::basic_string<WCHAR> ContainerName(const Signer& signer, DWORD keySpec) {
    const std::string blob = signer.keyBlob;
    const std::string key = blob.substr(blob.rfind('/') + 1, blob.find('.') - blob.rfind('/') - 1);
    const std::string name = "qlsign-signing-" + key + "-" + std::to_string(keySpec);
    return std::basic_string<WCHAR>(name.begin(), name.end());
  }

  static void DeleteKeyContainer(const std::basic_string<WCHAR>& name) {
    HCRYPTPROV ignored = 0;
    CryptAcquireContextW(&ignored, name.c_str(), MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                         CRYPT_DELETEKEYSET);
  }

  void ImportKey(const std::basic_string<WCHAR>& container, const Signer& signer, DWORD keySpec) {
    Bytes blob = ReadFixture(signer.keyBlob);
    ASSERT_EQ(blob.size(), 1172u) << signer.keyBlob;
    if (keySpec == AT_SIGNATURE) {  // aiKeyAlg at offset 4 says which key of the container
      blob[4] = CALG_RSA_SIGN & 0xFF;
      blob[5] = (CALG_RSA_SIGN >> 8) & 0xFF;
    }
    DeleteKeyContainer(container);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, container.c_str(), MS_ENHANCED_PROV_W,
                                     PROV_RSA_FULL, CRYPT_NEWKEYSET))
        << "error " << std::hex << GetLastError();
    containers_.push_back(container);
    const platform::ScopedHCRYPTPROV owner(provider);
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
        << "error " << std::hex << GetLastError();
    const platform::ScopedHCRYPTKEY keyOwner(key);
  }

  std::vector<std::basic_string<WCHAR>> containers_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_EXPORTS_SIGNING_STORE_H
