// Handles shared between threads: one thread destroys what others are using. Every call must
// either work or refuse the handle; nothing may crash or touch freed memory (run under the
// sanitizer build to make that visible).
#include <array>
#include <cstring>
#include <initializer_list>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cryptoapi.h"

namespace {

// With seven threads on eight slots, creators, destroyers and users keep meeting on the same
// handles.
constexpr int kSlots = 8;
constexpr int kRounds = 3000;

bool IsOneOf(DWORD error, std::initializer_list<DWORD> allowed) {
  for (DWORD a : allowed) {
    if (error == a) return true;
  }
  return false;
}

TEST(Concurrency, HashesAreDestroyedWhileOtherThreadsUseThem) {
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  std::array<std::atomic<HCRYPTHASH>, kSlots> slots{};
  std::atomic<int> unexpected{0};

  // Both creators walk the slots in order, one slot apart. The atomic exchange hands each old
  // handle to exactly one thread, so no handle is destroyed twice.
  const auto creator = [&](int seed) {
    for (int i = 0; i < kRounds; ++i) {
      HCRYPTHASH hash = 0;
      if (!CryptCreateHash(provider, i % 2 ? CALG_MD5 : CALG_SHA1, 0, 0, &hash)) {
        ++unexpected;
        continue;
      }
      // Whoever takes a handle out of a slot owns its destruction.
      const HCRYPTHASH old = slots[(i + seed) % kSlots].exchange(hash);
      if (old != 0 && !CryptDestroyHash(old)) ++unexpected;
    }
  };
  // A stride of 3 has no common factor with 8, so seed 0 visits 0, 3, 6, 1, 4, 7, 2, 5. Every slot
  // is reached, in another order than the creators use.
  const auto destroyer = [&](int seed) {
    for (int i = 0; i < kRounds; ++i) {
      const HCRYPTHASH hash = slots[(i * 3 + seed) % kSlots].exchange(0);
      if (hash != 0 && !CryptDestroyHash(hash)) ++unexpected;
    }
  };
  // Uses whatever handle it sees, which may be destroyed at any moment.
  const auto user = [&](int seed) {
    static constexpr BYTE kData[] = "some data to hash";
    for (int i = 0; i < kRounds; ++i) {
      // A plain load leaves the handle in its slot, so this thread never owns it and must not
      // destroy it.
      const HCRYPTHASH hash = slots[(i + seed) % kSlots].load();
      if (hash == 0) continue;
      // The handle may already be gone, or another user may have read the hash value, which
      // finishes the hash and bars more data. Both refusals are expected here; other errors count.
      if (!CryptHashData(hash, kData, sizeof kData, 0) &&
          !IsOneOf(GetLastError(), {ERROR_INVALID_PARAMETER, NTE_BAD_HASH_STATE})) {
        ++unexpected;
      }
      // Room for either digest: SHA-1 gives 20 bytes, MD5 gives 16.
      BYTE value[20];
      DWORD size = sizeof value;
      if (i % 7 == 0 && !CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) &&
          GetLastError() != ERROR_INVALID_PARAMETER) {
        ++unexpected;
      }
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) threads.emplace_back(creator, t);
  for (int t = 0; t < 2; ++t) threads.emplace_back(destroyer, t);
  for (int t = 0; t < 3; ++t) threads.emplace_back(user, t);
  // The lambdas hold references to locals of this test, so all threads must end before the slots
  // are emptied and the provider is released.
  for (std::thread& thread : threads) thread.join();

  for (std::atomic<HCRYPTHASH>& slot : slots) {
    if (const HCRYPTHASH hash = slot.exchange(0); hash != 0) {
      EXPECT_TRUE(CryptDestroyHash(hash));
    }
  }
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  EXPECT_EQ(unexpected.load(), 0);
}

// Four threads encrypt through one key handle. The expected block holds only for a zero IV, so
// chaining state left by one call, or mixed in from another thread, would change the ciphertext.
TEST(Concurrency, FinalCallsOnASharedKeyEachStartFromTheIv) {
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  // AES-128 key 2b7e151628aed2a6abf7158809cf4f3c; ciphertext of "0123456789" from
  // openssl enc -aes-128-cbc -K 2b7e151628aed2a6abf7158809cf4f3c -iv 0...0 (16 zero bytes).
  const BYTE blob[28] = {8,    2,    0,    0,    0x0E, 0x66, 0,    0,    16,   0,
                         0,    0,    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const BYTE expected[16] = {0x1a, 0x38, 0x7a, 0xc7, 0x4e, 0x16, 0x47, 0x72,
                             0x10, 0xeb, 0x81, 0x7c, 0x3d, 0xf2, 0x8c, 0xe9};
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptImportKey(provider, blob, sizeof blob, 0, 0, &key));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Encryption works in place, so every round needs fresh plaintext. The six bytes after the
        // ten digits are room for padding: length goes in as 10 and comes out as 16.
        BYTE data[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
        DWORD length = 10;
        if (!CryptEncrypt(key, 0, TRUE, 0, data, &length, sizeof data) || length != 16 ||
            std::memcmp(data, expected, 16) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

}  // namespace
