// The library context fetches each algorithm on its first use, and loads the legacy provider on
// the first call that needs it. This program touches the context nowhere else, so the threads
// below race for the very first fetch of each; every one must get the same working algorithm
// (the sanitizer build makes a torn or doubled fetch visible).
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "openssl/library_context.h"

namespace {

using cryptoapi::LibraryContext;

constexpr int kThreads = 16;

// What one thread saw of the context.
struct Seen {
  std::array<const EVP_MD*, 5> digests{};
  const EVP_CIPHER* aes = nullptr;
  const EVP_CIPHER* des = nullptr;
  OSSL_LIB_CTX* legacy = nullptr;
  std::string sha256_of_abc;
};

std::string Hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

Seen Look(const std::atomic<bool>& go) {
  while (!go.load()) std::this_thread::yield();
  const LibraryContext& library = LibraryContext::Instance();
  Seen seen;
  seen.digests = {library.md5(), library.sha1(), library.sha256(), library.sha384(),
                  library.sha512()};
  seen.aes = library.aes_128_cbc();
  seen.des = library.des_cbc();
  seen.legacy = library.with_legacy();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest("abc", 3, digest, &size, library.sha256(), nullptr) == 1) {
    seen.sha256_of_abc = Hex(digest, size);
  }
  return seen;
}

TEST(LibraryContext, ThreadsRacingForTheFirstFetchesShareOneWorkingAlgorithmEach) {
  std::atomic<bool> go{false};
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { seen[i] = Look(go); });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  const Seen& first = seen.front();
  for (const EVP_MD* digest : first.digests) ASSERT_NE(digest, nullptr);
  EXPECT_NE(first.aes, nullptr);
  EXPECT_EQ(first.legacy, LibraryContext::Instance().get());
  // FIPS 180-2's example.
  EXPECT_EQ(first.sha256_of_abc,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Each accessor gives its own algorithm: MD5, SHA-1, SHA-256, SHA-384, SHA-512 by their sizes.
  const std::array<int, 5> sizes = {16, 20, 32, 48, 64};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(EVP_MD_get_size(first.digests[i]), sizes[i]);
  }
  for (int i = 1; i < kThreads; ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_EQ(seen[i].digests, first.digests);
    EXPECT_EQ(seen[i].aes, first.aes);
    EXPECT_EQ(seen[i].des, first.des);
    EXPECT_EQ(seen[i].sha256_of_abc, first.sha256_of_abc);
  }
}

TEST(LibraryContext, DesComesWithTheLegacyProviderWhereItIsInstalled) {
  const LibraryContext& library = LibraryContext::Instance();
  // A host without OpenSSL's legacy module refuses DES; where it is installed, DES is served.
  OSSL_PROVIDER* probe = OSSL_PROVIDER_load(nullptr, "legacy");
  if (probe == nullptr) GTEST_SKIP() << "OpenSSL's legacy provider is not installed";
  OSSL_PROVIDER_unload(probe);
  ASSERT_NE(library.des_cbc(), nullptr);
  EXPECT_EQ(EVP_CIPHER_get_block_size(library.des_cbc()), 8);
  EXPECT_EQ(library.des_cbc(), library.des_cbc());
}

}  // namespace
