// DES and AES-128 under raw keys, and key generation, through the exports.
#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/wine_detection.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The tests call the raw-key cipher exports and key generation and check results, lengths, round
// trips and the memory a call must leave alone. Cipher calls go through CallCipher, which supplies
// a sentinel-filled buffer, calls the export it is given and packs what came back into an Output.
// The fixture opens a provider handle for each test and destroys it afterwards, while the GenKey
// tests open one of their own where they need it. Keys and data come from Pattern and are the same
// in each run, except for the generated keys.
constexpr uint8_t kSentinel = 0xCC;

// The block size doubles as the key length, 8 bytes for DES and 16 for AES-128, which is why tests
// make keys with Pattern(cipher.block, ...).
struct CipherCase {
  const char* name;
  int32_t code;
  size_t block;
};
constexpr CipherCase kCiphers[] = {{"DES", 1, 8}, {"AES-128", 2, 16}};

// Byte i is seed + 31 * i modulo 256: seed 0x11 gives 0x11, 0x30, 0x4F. As 31 is odd, a value
// comes back only after 256 bytes, so blocks within that distance differ.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 31 * i);
  return bytes;
}

struct Output {
  int32_t result = 0;
  Bytes bytes;
  // No call can report this length, so an untouched value can be told from a reported 0.
  int32_t length = -7;
  bool untouched = false;  // `out` and `outLen` as the caller left them
};

// Takes the length apart from the data so that a test can claim a negative or huge one. Such a
// call has to be refused before the data is read, since no more than data.size() bytes exist.
template <class Export>
Output CallCipher(Export cipherExport, CSP_HCRYPTPROV provider, const Bytes& key, int32_t cipher,
                  int32_t final, const Bytes& data, int32_t dataLen) {
  Output output;
  // The 64 spare bytes hold a whole padding block, at most 16 bytes, and a sentinel behind it.
  // They also give empty data a buffer with a first byte to check.
  std::vector<uint8_t> out(data.size() + 64, kSentinel);
  output.result = cipherExport(provider, key.data(), cipher, final, data.data(), dataLen,
                               out.data(), &output.length);
  output.untouched = output.length == -7 && out[0] == kSentinel;
  // Copied on success alone: after a refusal the length is still -7, which would make a range that
  // ends before it begins.
  if (output.result == 1) {
    output.bytes.assign(out.begin(), out.begin() + output.length);
    EXPECT_EQ(out[output.length], kSentinel) << "written past the output";
  }
  return output;
}

class CipherExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CSP_CreatCSPProvHandle(&provider_), 1); }
  void TearDown() override { EXPECT_EQ(CSP_DestroyCSPProvHandle(provider_), 1); }

  Output Encrypt(const Bytes& key, int32_t cipher, int32_t final, const Bytes& data) {
    return CallCipher(CSP_SymmetricEncrypt, provider_, key, cipher, final, data,
                      static_cast<int32_t>(data.size()));
  }
  Output Decrypt(const Bytes& key, int32_t cipher, int32_t final, const Bytes& data) {
    return CallCipher(CSP_SymmetricDecrypt, provider_, key, cipher, final, data,
                      static_cast<int32_t>(data.size()));
  }

  CSP_HCRYPTPROV provider_ = 0;
};

TEST_F(CipherExports, FinalPartsRoundTripWithAWholeBlockOfRoomForPadding) {
  for (const CipherCase& cipher : kCiphers) {
    const Bytes key = Pattern(cipher.block, 0x11);
    for (size_t size : {size_t{0}, size_t{1}, cipher.block - 1, cipher.block, cipher.block + 1,
                        size_t{10}, size_t{1000}}) {
      SCOPED_TRACE(std::string(cipher.name) + " " + std::to_string(size) + " bytes");
      const Bytes plain = Pattern(size, 0x42);
      const Output encrypted = Encrypt(key, cipher.code, 1, plain);
      ASSERT_EQ(encrypted.result, 1);
      // Padding is 1 to block bytes long, so a full last block gains another one. With DES, 0 and
      // 7 bytes give 8, while 8 and 9 bytes give 16.
      EXPECT_EQ(encrypted.bytes.size(), cipher.block * (size / cipher.block + 1));
      const Output decrypted = Decrypt(key, cipher.code, 1, encrypted.bytes);
      ASSERT_EQ(decrypted.result, 1);
      EXPECT_EQ(decrypted.bytes, plain);
    }
  }
}

TEST_F(CipherExports, NonFinalPartsAreWholeBlocksWithoutPadding) {
  for (const CipherCase& cipher : kCiphers) {
    SCOPED_TRACE(cipher.name);
    const Bytes key = Pattern(cipher.block, 0x23);
    const Bytes plain = Pattern(4 * cipher.block, 0x05);
    const Output encrypted = Encrypt(key, cipher.code, 0, plain);
    ASSERT_EQ(encrypted.result, 1);
    EXPECT_EQ(encrypted.bytes.size(), plain.size());
    const Output decrypted = Decrypt(key, cipher.code, 0, encrypted.bytes);
    ASSERT_EQ(decrypted.result, 1);
    EXPECT_EQ(decrypted.bytes, plain);

    // One byte more than a block cannot be encrypted without padding, so a non-final part of that
    // length is refused.
    EXPECT_TRUE(Encrypt(key, cipher.code, 0, Pattern(cipher.block + 1, 0)).untouched);
    EXPECT_EQ(Encrypt(key, cipher.code, 0, Pattern(cipher.block + 1, 0)).result, 0);
  }
}

TEST_F(CipherExports, EveryCallStartsAFreshChainFromTheZeroIv) {
  const Bytes key = Pattern(16, 0x77);
  const Bytes plain = Pattern(32, 0x01);
  const Output whole = Encrypt(key, 2, 1, plain);
  const Output first = Encrypt(key, 2, 0, Bytes(plain.begin(), plain.begin() + 16));
  const Output second = Encrypt(key, 2, 1, Bytes(plain.begin() + 16, plain.end()));
  ASSERT_EQ(whole.result, 1);
  ASSERT_EQ(first.result, 1);
  ASSERT_EQ(second.result, 1);
  // The first block depends on the key, its plaintext and the zero IV, so it is the same whether
  // or not more data follows.
  EXPECT_EQ(first.bytes, Bytes(whole.bytes.begin(), whole.bytes.begin() + 16));
  // Both tails are 32 bytes, the second half and a padding block. They differ because the separate
  // call starts from the zero IV, where the whole message chains on its first 16 bytes of
  // ciphertext.
  EXPECT_NE(second.bytes, Bytes(whole.bytes.begin() + 16, whole.bytes.end()));
  // The same split decrypts.
  EXPECT_EQ(Decrypt(key, 2, 0, first.bytes).bytes, Bytes(plain.begin(), plain.begin() + 16));
  EXPECT_EQ(Decrypt(key, 2, 1, second.bytes).bytes, Bytes(plain.begin() + 16, plain.end()));
}

TEST_F(CipherExports, DesReadsOnlyTheFirstEightKeyBytes) {
  const Bytes longKey = Pattern(16, 0x3C);
  const Bytes shortKey(longKey.begin(), longKey.begin() + 8);
  const Bytes plain = Pattern(10, 0x09);
  const Output fromLong = Encrypt(longKey, 1, 1, plain);
  ASSERT_EQ(fromLong.result, 1);
  // The short key ends after 8 bytes, so equal ciphertexts show that bytes 8 to 15 of the long key
  // had no effect.
  EXPECT_EQ(fromLong.bytes, Encrypt(shortKey, 1, 1, plain).bytes);
}

TEST_F(CipherExports, RefusalsLeaveTheOutputsUntouched) {
  for (const CipherCase& cipher : kCiphers) {
    SCOPED_TRACE(cipher.name);
    const Bytes key = Pattern(cipher.block, 0x61);
    // Three full blocks gain one block of pure padding, so the ciphertext has 32 bytes for DES and
    // 64 for AES-128, and its last block holds nothing but padding.
    const Bytes cipherText = Encrypt(key, cipher.code, 1, Pattern(3 * cipher.block, 0x33)).bytes;
    ASSERT_EQ(cipherText.size(), 4 * cipher.block);

    // Keys and data are fixed, so the broken padding is the same in each run. With random ones, a
    // wrong key would now and then yield valid padding by chance and the test would fail.
    Bytes wrongKey = key;
    wrongKey[0] ^= 0x80;  // the high bit is not a DES parity bit
    Bytes damaged = cipherText;
    damaged.back() ^= 0x01;
    const Bytes truncated(cipherText.begin(), cipherText.end() - 1);
    struct Refusal {
      const char* what;
      Output output;
      bool wineAccepts = false;
    };
    // The initializers make the calls, so all five have run before the loop looks at the first
    // result, also where it then passes over a row.
    const Refusal refusals[] = {
        {"wrong key", Decrypt(wrongKey, cipher.code, 1, cipherText)},
        {"damaged last block", Decrypt(key, cipher.code, 1, damaged)},
        {"partial block", Decrypt(key, cipher.code, 1, truncated)},
        {"partial block, not final", Decrypt(key, cipher.code, 0, truncated), true},
        {"empty final ciphertext", Decrypt(key, cipher.code, 1, Bytes{})},
    };
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(refusal.what);
      if (refusal.wineAccepts && qlsign::test::RunningUnderWine()) {
        std::printf(
            "[  SKIPPED ] %s: Wine's CryptDecrypt accepts a partial block in a non-final "
            "part\n",
            refusal.what);
        continue;
      }
      EXPECT_EQ(refusal.output.result, 0);
      EXPECT_TRUE(refusal.output.untouched);
    }
  }
}

TEST_F(CipherExports, UnknownCipherCodesAndBadArgumentsAreRefused) {
  // 32 bytes are enough for either cipher, so a refusal below comes from the code and not from a
  // short key.
  const Bytes key = Pattern(32, 0x01);
  const Bytes data = Pattern(16, 0x02);
  for (int32_t code : {0, 3, -1}) {
    SCOPED_TRACE(code);
    for (int32_t final : {0, 1}) {
      const Output encrypted = Encrypt(key, code, final, data);
      const Output decrypted = Decrypt(key, code, final, data);
      EXPECT_EQ(encrypted.result, 0);
      EXPECT_TRUE(encrypted.untouched);
      EXPECT_EQ(decrypted.result, 0);
      EXPECT_TRUE(decrypted.untouched);
    }
  }
  // A negative length names no data at all.
  const Output negative = CallCipher(CSP_SymmetricEncrypt, provider_, key, 2, 1, data, -1);
  EXPECT_EQ(negative.result, 0);
  EXPECT_TRUE(negative.untouched);
  // -16 is a whole number of blocks, so it is the sign that has to cause the refusal and not the
  // block length.
  const Output negativeDecryption =
      CallCipher(CSP_SymmetricDecrypt, provider_, key, 2, 1, data, -16);
  EXPECT_EQ(negativeDecryption.result, 0);
  EXPECT_TRUE(negativeDecryption.untouched);

  // Ciphertext lengths that `outLen` could not report are refused before the data is read: from
  // 2^31 - block on, a final part's ciphertext would be 2^31 bytes.
  for (const CipherCase& cipher : kCiphers) {
    // 2147483640 for DES and 2147483632 for AES-128. Both are whole blocks, so padding adds a full
    // block and reaches 2147483648, one more than int32_t holds.
    const auto smallestRefused = static_cast<int32_t>(INT32_MAX - (cipher.block - 1));
    for (int32_t huge : {smallestRefused, INT32_MAX}) {
      SCOPED_TRACE(std::string(cipher.name) + " " + std::to_string(huge));
      const Output refused =
          CallCipher(CSP_SymmetricEncrypt, provider_, key, cipher.code, 1, data, huge);
      EXPECT_EQ(refused.result, 0);
      EXPECT_TRUE(refused.untouched);
    }
  }
}

TEST_F(CipherExports, AReleasedProviderImportsNoKey) {
  CSP_HCRYPTPROV released = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&released), 1);
  ASSERT_EQ(CSP_DestroyCSPProvHandle(released), 1);
#ifdef _WIN32
  released = 0;  // the real platform recognises only the null handle as invalid
#endif
  const Bytes key = Pattern(16, 0x01);
  const Output encrypted = CallCipher(CSP_SymmetricEncrypt, released, key, 2, 1, key, 16);
  EXPECT_EQ(encrypted.result, 0);
  EXPECT_TRUE(encrypted.untouched);
}

TEST(GenKey, MakesFreshKeysOfEachCiphersLength) {
  for (const CipherCase& cipher : kCiphers) {
    SCOPED_TRACE(cipher.name);
    // 20 bytes leave room behind the longest key, 16 bytes, for a sentinel that shows an overrun.
    std::array<uint8_t, 20> first;
    std::array<uint8_t, 20> second;
    first.fill(kSentinel);
    second.fill(kSentinel);
    // The length is set by the call and not read as a capacity: 3 is less than either key length,
    // and the call still succeeds.
    CSP_DWORD firstLength = 0xFFFF;
    CSP_DWORD secondLength = 3;
    ASSERT_EQ(CSP_GenKey(cipher.code, first.data(), &firstLength), 1);
    ASSERT_EQ(CSP_GenKey(cipher.code, second.data(), &secondLength), 1);
    EXPECT_EQ(firstLength, cipher.block);
    EXPECT_EQ(secondLength, cipher.block);
    EXPECT_EQ(first[cipher.block], kSentinel);
    EXPECT_NE(Bytes(first.begin(), first.begin() + cipher.block),
              Bytes(second.begin(), second.begin() + cipher.block));

    // A generated key works with the same cipher code.
    CSP_HCRYPTPROV provider = 0;
    ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
    const Bytes key(first.begin(), first.begin() + cipher.block);
    const Bytes plain = Pattern(21, 0x5E);
    const Output encrypted =
        CallCipher(CSP_SymmetricEncrypt, provider, key, cipher.code, 1, plain, 21);
    ASSERT_EQ(encrypted.result, 1);
    EXPECT_EQ(CallCipher(CSP_SymmetricDecrypt, provider, key, cipher.code, 1, encrypted.bytes,
                         static_cast<int32_t>(encrypted.bytes.size()))
                  .bytes,
              plain);
    EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
  }
}

TEST(GenKey, UnknownCodesAndMissingOutputsAreRefused) {
  for (int32_t code : {0, 3}) {
    std::array<uint8_t, 16> key;
    key.fill(kSentinel);
    CSP_DWORD length = 0;
    EXPECT_EQ(CSP_GenKey(code, key.data(), &length), 0) << code;
    EXPECT_EQ(key[0], kSentinel) << code;
  }
  CSP_DWORD length = 0;
  uint8_t key[16];
  // Code 2 is a known cipher, so these two refusals come from the missing outputs.
  EXPECT_EQ(CSP_GenKey(2, nullptr, &length), 0);
  EXPECT_EQ(CSP_GenKey(2, key, nullptr), 0);
}

}  // namespace
