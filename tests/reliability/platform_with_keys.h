// A platform folder with a store holding a certificate and a software container with a key, and
// the opens that the permission tests expect served or refused.
#ifndef QLSIGN_TESTS_RELIABILITY_PLATFORM_WITH_KEYS_H
#define QLSIGN_TESTS_RELIABILITY_PLATFORM_WITH_KEYS_H

#include <gtest/gtest.h>

#include "cryptoapi.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {

inline constexpr char16_t kToken[] = u"Loose Token";
inline constexpr char16_t kContainer[] = u"Keys";

enum class Opened { kStore, kContainer, kToken };

// 0 for success, else the last error.
inline DWORD Open(Opened opened) {
  HCRYPTPROV provider = 0;
  HCERTSTORE store = nullptr;
  bool opened_well = false;
  switch (opened) {
    case Opened::kStore:
      store = OpenMy();
      opened_well = store != nullptr;
      break;
    case Opened::kContainer:
      opened_well = CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, 0);
      break;
    case Opened::kToken:
      opened_well =
          CryptAcquireContextW(&provider, nullptr, kToken, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
      break;
  }
  const DWORD error = opened_well ? 0 : GetLastError();
  if (store != nullptr) CertCloseStore(store, 0);
  if (provider != 0) CryptReleaseContext(provider, 0);
  return error;
}

// Puts a certificate into the store and a container with a signature key beside it, in the
// platform folder that the environment names.
inline void PutCertificateAndKey() {
  const HCERTSTORE store = OpenMy();
  ASSERT_TRUE(AddEncoded(store, DistinctCertificate(1), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(CertCloseStore(store, 0));
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, kContainer, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(provider, AT_SIGNATURE, 0, &key));
  ASSERT_TRUE(CryptDestroyKey(key));
  ASSERT_TRUE(CryptReleaseContext(provider, 0));
}

class PlatformWithKeys : public PlatformFolderTest {
 protected:
  void SetUp() override {
    PlatformFolderTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(PutCertificateAndKey());
  }
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_RELIABILITY_PLATFORM_WITH_KEYS_H
