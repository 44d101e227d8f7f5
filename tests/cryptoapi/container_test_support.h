// The fixture of the key-container tests of the POSIX CryptoAPI subset: a platform folder of the
// test's own, and the contexts and keys a test acquires, released when it ends.
#ifndef QLSIGN_TESTS_CRYPTOAPI_CONTAINER_TEST_SUPPORT_H
#define QLSIGN_TESTS_CRYPTOAPI_CONTAINER_TEST_SUPPORT_H

#include <ios>
#include <vector>

#include <gtest/gtest.h>

#include "cryptoapi.h"
#include "store_test_support.h"

namespace qlsign::test {

class ContainerHandlesTest : public PlatformFolderTest {
 protected:
  void TearDown() override {
    for (HCRYPTKEY key : keys_) CryptDestroyKey(key);
    for (HCRYPTPROV provider : providers_) CryptReleaseContext(provider, 0);
    PlatformFolderTest::TearDown();
  }

  // A context of `name` acquired with `flags`, released at the end of the test; 0 on failure.
  HCRYPTPROV Acquire(LPCWSTR name, DWORD flags, LPCWSTR provider_name = nullptr,
                     DWORD type = PROV_RSA_FULL) {
    HCRYPTPROV provider = 0;
    EXPECT_TRUE(CryptAcquireContextW(&provider, name, provider_name, type, flags))
        << "last error " << std::hex << GetLastError();
    if (provider != 0) providers_.push_back(provider);
    return provider;
  }

  // Destroys `key` at the end of the test.
  HCRYPTKEY Keep(HCRYPTKEY key) {
    if (key != 0) keys_.push_back(key);
    return key;
  }

  HCRYPTKEY Generate(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptGenKey(provider, algorithm, flags, &key)) << std::hex << GetLastError();
    return Keep(key);
  }

  HCRYPTKEY UserKey(HCRYPTPROV provider, DWORD spec) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptGetUserKey(provider, spec, &key)) << std::hex << GetLastError();
    return Keep(key);
  }

  HCRYPTKEY Import(HCRYPTPROV provider, const Bytes& blob, DWORD flags) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(
        CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, flags, &key))
        << std::hex << GetLastError();
    return Keep(key);
  }

  std::vector<HCRYPTPROV> providers_;
  std::vector<HCRYPTKEY> keys_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_CRYPTOAPI_CONTAINER_TEST_SUPPORT_H
