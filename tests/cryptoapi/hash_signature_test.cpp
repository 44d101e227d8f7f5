// Signatures of hashes where the behaviour is this implementation's own: token keys that sign only
// once their PIN was given, a signature value above the modulus, and hashes and keys shared
// between threads. The expected signature is OpenSSL's (tests/fixtures/pki/make_signatures.sh)
// for the key of the blob fixtures' anna-2048, which is the test PKI's brixholt-sign-anna.
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/err.h>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "cryptoapi.h"
#include "cryptoapi/administration.h"
#include "container_test_support.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

constexpr char16_t kToken[] = u"Signing Token";
constexpr char kPin[] = "2468-pin";
constexpr char kAdminPin[] = "2468-admin";
constexpr DWORD kSignatureSize = 256;
constexpr std::string_view kData = "1234567890";

Bytes ReadFromFixtures(const std::string& name) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + name);
}

// OpenSSL's SHA-1 signature of kData, in the platform's order.
Bytes ExpectedSignature() {
  Bytes signature = ReadFromFixtures("pki/brixholt-sign-anna.sha1.sig");
  std::reverse(signature.begin(), signature.end());
  return signature;
}

BOOL HashData(HCRYPTHASH hash, std::string_view data) {
  return CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()), 0);
}

class HashSignatures : public ContainerHandlesTest {
 protected:
  // A container of `provider_name` holding the signer's key as its signature key.
  HCRYPTPROV SignerContainer(LPCWSTR provider_name, DWORD flags = 0) {
    const HCRYPTPROV provider = Acquire(u"signer", CRYPT_NEWKEYSET | flags, provider_name);
    Import(provider, ReadFromFixtures("blobs/anna-2048.sign.private.blob"), 0);
    return provider;
  }

  HCRYPTHASH Hash(HCRYPTPROV provider, std::string_view data) {
    HCRYPTHASH hash = 0;
    EXPECT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) << std::hex << GetLastError();
    if (hash != 0) hashes_.push_back(hash);
    EXPECT_TRUE(HashData(hash, data)) << std::hex << GetLastError();
    return hash;
  }

  void TearDown() override {
    for (HCRYPTHASH hash : hashes_) CryptDestroyHash(hash);
    ContainerHandlesTest::TearDown();
  }

  std::vector<HCRYPTHASH> hashes_;
};

// The size comes from the public key, so it needs no PIN; the signature does, and a refusal leaves
// the hash open, so that the caller can give the PIN and sign the same hash. The context is silent,
// so nobody is asked for the PIN.
TEST_F(HashSignatures, ATokenKeySignsOnlyOnceThePinWasGiven) {
  ASSERT_TRUE(QLSignAddTokenProvider(kToken, PROV_RSA_FULL, kPin, kAdminPin))
      << std::hex << GetLastError();
  const HCRYPTPROV provider = SignerContainer(kToken, CRYPT_SILENT);
  const HCRYPTHASH hash = Hash(provider, kData.substr(0, 3));

  DWORD size = 0;
  ASSERT_TRUE(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, nullptr, &size))
      << std::hex << GetLastError();
  EXPECT_EQ(size, kSignatureSize);
  Bytes signature(kSignatureSize, 0xA5);
  EXPECT_FAILS_WITH(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size),
                    SCARD_W_CANCELLED_BY_USER);
  EXPECT_EQ(signature, Bytes(kSignatureSize, 0xA5));

  ASSERT_TRUE(HashData(hash, kData.substr(3))) << std::hex << GetLastError();
  ASSERT_TRUE(CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(kPin), 0))
      << std::hex << GetLastError();
  ASSERT_TRUE(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &size))
      << std::hex << GetLastError();
  EXPECT_EQ(signature, ExpectedSignature());
}

// Wine's provider reports NTE_FAIL for a value at or above the modulus; every signature that does
// not verify is NTE_BAD_SIGNATURE here, as the platform documents. OpenSSL's reasons for the
// refusal are not left in the thread's error queue.
TEST_F(HashSignatures, AValueAboveTheModulusIsABadSignature) {
  const HCRYPTPROV provider = SignerContainer(nullptr);
  const HCRYPTKEY key = UserKey(provider, AT_SIGNATURE);
  const Bytes above_modulus(kSignatureSize, 0xFF);
  ERR_clear_error();
  EXPECT_FAILS_WITH(CryptVerifySignatureW(Hash(provider, kData), above_modulus.data(),
                                          kSignatureSize, key, nullptr, 0),
                    NTE_BAD_SIGNATURE);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// Threads that sign one shared hash all get its one signature; threads that verify with one
// shared key all succeed.
TEST_F(HashSignatures, HashesAndKeysAreSharedBetweenThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  const HCRYPTPROV provider = SignerContainer(nullptr);
  const HCRYPTKEY key = UserKey(provider, AT_SIGNATURE);
  const HCRYPTHASH shared = Hash(provider, kData);
  const Bytes expected = ExpectedSignature();

  std::vector<std::vector<Bytes>> signed_by(kThreads);
  std::vector<int> verified_by(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Bytes signature(kSignatureSize);
        DWORD size = kSignatureSize;
        if (CryptSignHashW(shared, AT_SIGNATURE, nullptr, 0, signature.data(), &size)) {
          signed_by[t].push_back(signature);
        }
        HCRYPTHASH own = 0;
        if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &own)) continue;
        if (HashData(own, kData) &&
            CryptVerifySignatureW(own, expected.data(), kSignatureSize, key, nullptr, 0)) {
          ++verified_by[t];
        }
        CryptDestroyHash(own);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(signed_by[t], std::vector<Bytes>(kRounds, expected)) << "thread " << t;
    EXPECT_EQ(verified_by[t], kRounds) << "thread " << t;
  }
}

}  // namespace
}  // namespace qlsign::test
