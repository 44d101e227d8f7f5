// One handle of each kind shared by several threads at once: each call on it is whole (the
// object takes one call at a time), so calls whose order does not matter give the same result as
// in one thread, and state that a handle carries from call to call (an enumeration's place) is
// shared, never torn or repeated.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/key_container_calls.h"
#include "crash_and_concurrency_calls.h"
#include "cryptoapi.h"
#include "cryptoapi/store_test_support.h"

namespace qlsign::test {
namespace {

constexpr int kThreads = 8;
// The tests divide this: 200 / 4 gives 50 rounds a thread and 200 / 8 gives 25. The store test
// numbers its certificates in steps of 25, so a larger value here would make those numbers
// overlap.
constexpr int kRounds = 200;
constexpr char16_t kSigner[] = u"signer";
constexpr BYTE kData[] = "one chunk of data, hashed by every thread";

// Runs `body(thread)` on kThreads threads at once.
template <class Body>
void OnThreads(Body body) {
  // Each thread runs its own copy of the body, but what a lambda captured by reference is shared.
  // Joining before the return keeps those locals of the caller alive for as long as a thread uses
  // them.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

Bytes Fixture(const std::string& relative) {
  return ReadFile(std::string(QLSIGN_FIXTURES_DIR) + "/" + relative);
}

// sizeof counts the terminating zero too, so it is part of the signed data, as it is wherever the
// tests hash kData themselves.
Bytes SignWith(HCRYPTPROV provider) {
  return SignSha1(provider, std::span<const BYTE>(kData, sizeof kData));
}

// Gives each test one provider handle with an imported signing key, and the signature that key
// makes on a single thread, for the threads' results to be compared with.
class SharedHandles : public PlatformFolderTest {
 protected:
  void SetUp() override {
    PlatformFolderTest::SetUp();
    ASSERT_TRUE(CryptAcquireContextW(&signer_, kSigner, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    const Bytes blob = Fixture("blobs/anna-2048.sign.private.blob");
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptImportKey(signer_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
    // This gives up only the handle. The key stays in the container, where SignWith and
    // CryptGetUserKey find it.
    ASSERT_TRUE(CryptDestroyKey(key));
    expected_signature_ = SignWith(signer_);
    // A 2048-bit RSA key gives a signature of 2048 / 8 = 256 bytes.
    ASSERT_EQ(expected_signature_.size(), 256u);
  }
  void TearDown() override {
    CryptReleaseContext(signer_, 0);
    PlatformFolderTest::TearDown();
  }

  HCRYPTPROV signer_ = 0;
  Bytes expected_signature_;
};

TEST_F(SharedHandles, AProviderSignsForEveryThreadAndSharesItsEnumeration) {
  std::atomic<int> wrong{0};
  OnThreads([&](int) {
    for (int i = 0; i < kRounds / 4; ++i) {
      if (SignWith(signer_) != expected_signature_) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);

  // One scan of a shared handle: the threads take turns at its place, so each name comes once.
  std::set<std::string> made{"signer"};
  for (int i = 0; i < 40; ++i) {
    // The two letters make 40 different names: i = 0 gives "cAa", 25 gives "cZa", 26 gives "cAb"
    // and 39 gives "cNb".
    const std::u16string name = u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, name.c_str(), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    CryptReleaseContext(provider, 0);
    made.insert(std::string(name.begin(), name.end()));
  }
  BYTE first[kContainerNameBuffer];
  DWORD size = sizeof first;
  // CRYPT_FIRST starts the scan once, before the threads exist, and already takes one name. The
  // threads use only CRYPT_NEXT, since another CRYPT_FIRST would restart the place they share.
  ASSERT_TRUE(CryptGetProvParam(signer_, PP_ENUMCONTAINERS, first, &size, CRYPT_FIRST));
  // One list per thread, so the threads can append without a lock.
  std::vector<std::vector<std::string>> seen(kThreads);
  OnThreads([&](int t) {
    BYTE name[kContainerNameBuffer];
    DWORD length = sizeof name;
    while (CryptGetProvParam(signer_, PP_ENUMCONTAINERS, name, &length, CRYPT_NEXT)) {
      seen[static_cast<std::size_t>(t)].emplace_back(reinterpret_cast<const char*>(name));
      // The call takes the buffer size in length and writes the name's size back, so it is reset
      // before the next call.
      length = sizeof name;
    }
  });
  // A multiset keeps repeats. The set comparison shows that no name is missing or foreign, and the
  // equal sizes show that none came twice.
  std::multiset<std::string> all{reinterpret_cast<const char*>(first)};
  for (const auto& names : seen) all.insert(names.begin(), names.end());
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), made);
  EXPECT_EQ(all.size(), made.size());
}

TEST_F(SharedHandles, AHashTakesEveryThreadsDataWhole) {
  HCRYPTHASH shared = 0;
  ASSERT_TRUE(CryptCreateHash(signer_, CALG_SHA1, 0, 0, &shared));
  OnThreads([&](int) {
    // The result is not checked here, because a lost or torn chunk among the 8 * 200 = 1600 would
    // change the digest compared below.
    for (int i = 0; i < kRounds; ++i) CryptHashData(shared, kData, sizeof kData, 0);
  });
  // The chunks are alike, so any order of whole chunks gives the digest of one thread's run.
  HCRYPTHASH alone = 0;
  ASSERT_TRUE(CryptCreateHash(signer_, CALG_SHA1, 0, 0, &alone));
  for (int i = 0; i < kThreads * kRounds; ++i) {
    ASSERT_TRUE(CryptHashData(alone, kData, sizeof kData, 0));
  }
  BYTE a[20];
  BYTE b[20];
  DWORD size_a = sizeof a;
  DWORD size_b = sizeof b;
  // Reading the value finishes a hash and it takes no more data, so this must come after all
  // threads have joined.
  ASSERT_TRUE(CryptGetHashParam(shared, HP_HASHVAL, a, &size_a, 0));
  ASSERT_TRUE(CryptGetHashParam(alone, HP_HASHVAL, b, &size_b, 0));
  EXPECT_EQ(Bytes(a, a + size_a), Bytes(b, b + size_b));
  CryptDestroyHash(shared);
  CryptDestroyHash(alone);
}

TEST_F(SharedHandles, AKeyExportsAndVerifiesForEveryThread) {
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGetUserKey(signer_, AT_SIGNATURE, &key));
  const Bytes expected_blob = Fixture("blobs/anna-2048.sign.public.blob");
  std::atomic<int> wrong{0};
  OnThreads([&](int) {
    for (int i = 0; i < kRounds / 4; ++i) {
      Bytes blob(1024);
      // Goes in as the buffer's size and comes back as the blob's length, which cuts off the
      // unused tail before the comparison.
      DWORD size = static_cast<DWORD>(blob.size());
      if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &size) ||
          Bytes(blob.begin(), blob.begin() + size) != expected_blob) {
        ++wrong;
      }
      // The hash belongs to one round of one thread; only the provider and the public key are
      // shared.
      HCRYPTHASH hash = 0;
      if (!CryptCreateHash(signer_, CALG_SHA1, 0, 0, &hash) ||
          !CryptHashData(hash, kData, sizeof kData, 0) ||
          !CryptVerifySignatureW(hash, expected_signature_.data(),
                                 static_cast<DWORD>(expected_signature_.size()), key, nullptr, 0)) {
        ++wrong;
      }
      CryptDestroyHash(hash);
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  CryptDestroyKey(key);
}

TEST_F(SharedHandles, AStoreAndACertificateContextServeEveryThread) {
  const HCERTSTORE store = OpenMy();
  ASSERT_NE(store, nullptr);
  const Bytes der = Fixture("pki/brixholt-sign-anna.cer");
  PCCERT_CONTEXT signer = nullptr;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW,
                                               &signer));
  CRYPT_KEY_PROV_INFO info{};
  // pwszContainerName is a pointer to non-const, so the name is copied into a string that outlives
  // the call setting the property.
  std::u16string container(kSigner);
  info.pwszContainerName = container.data();
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  // Ties the certificate to the fixture's container, which is how
  // CryptAcquireCertificatePrivateKey gets from the context to the signing key.
  ASSERT_TRUE(CertSetCertificateContextProperty(signer, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));

  std::atomic<int> wrong{0};
  OnThreads([&](int t) {
    for (int i = 0; i < kRounds / 8; ++i) {
      // The store: each thread adds its own certificates through the one handle and walks it.
      if (!AddEncoded(store, DistinctCertificate(static_cast<BYTE>(t * 25 + i)),
                      CERT_STORE_ADD_NEW)) {
        ++wrong;
      }
      // Only a lower bound holds while other threads add: the signer's certificate plus this
      // thread's i + 1 so far, so 2 in the first round.
      if (StoreOrder(store).size() < static_cast<std::size_t>(i + 2)) ++wrong;
      // The context: references taken and given back, and its key used.
      const PCCERT_CONTEXT copy = CertDuplicateCertificateContext(signer);
      HCRYPTPROV provider = 0;
      DWORD key_spec = 0;
      BOOL release = FALSE;
      // Duplicating a context adds a reference and returns the same pointer.
      if (copy != signer ||
          !CryptAcquireCertificatePrivateKey(copy, 0, nullptr, &provider, &key_spec, &release) ||
          SignWith(provider) != expected_signature_) {
        ++wrong;
      }
      // Set only when the caller has to release the provider; it stays FALSE if the call above was
      // skipped.
      if (release) CryptReleaseContext(provider, 0);
      if (!CertFreeCertificateContext(copy)) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  // The signer's certificate and 8 * 25 added ones make 201.
  EXPECT_EQ(StoreOrder(store).size(), 1u + kThreads * (kRounds / 8));
  EXPECT_TRUE(CertFreeCertificateContext(signer));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

}  // namespace
}  // namespace qlsign::test
