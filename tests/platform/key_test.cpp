// Importing plaintext keys, and the parameters a block-cipher key starts with.
#include <array>
#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// Imports plaintext DES and AES keys with CryptImportKey and checks both the refusals and the
// state in which a new key handle starts. The fixture gives each test its own PROV_RSA_AES verify
// context, while blobs and raw keys come from the shared helpers. The parameterized import cases
// vary one good DES blob, either in its bytes or in the length passed with it. The later tests
// read parameters back from imported handles, using filled buffers to show which bytes a call
// wrote.
class KeyFixture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies use provider_ without
  // checking it again.
  void SetUp() override { ASSERT_TRUE(provider_); }

  ScopedHCRYPTPROV provider_ = AcquireVerifyContext(PROV_RSA_AES);
};

struct ImportCase {
  const char* label;
  std::function<void(Bytes&)> damage;  // applied to a good 44-byte DES blob
  DWORD length;                        // handed to CryptImportKey; 0: the blob's own length
  DWORD error;                         // 0: the import succeeds
};

class ImportTest : public KeyFixture, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportTest, AcceptsOrRefusesTheBlob) {
  const ImportCase& c = GetParam();
  Bytes blob = PlaintextKeyBlob(CALG_DES, DesTestKey(), 44);
  // Calling an empty std::function throws, so the rows that pass nullptr must skip this step.
  if (c.damage) c.damage(blob);
  const DWORD length = c.length != 0 ? c.length : static_cast<DWORD>(blob.size());
  HCRYPTKEY key = 0;
  // Clears any code left by an earlier call, so that the code compared below comes from this
  // import.
  SetLastError(0);
  const BOOL imported =
      CryptImportKey(provider_.get(), blob.data(), length, 0, CRYPT_EXPORTABLE, &key);
  if (c.error == 0) {
    ASSERT_TRUE(imported) << std::hex << GetLastError();
    EXPECT_TRUE(CryptDestroyKey(key));
  } else {
    EXPECT_FALSE(imported);
    EXPECT_EQ(GetLastError(), c.error) << std::hex << GetLastError();
  }
}

void SetAlgorithm(Bytes& blob, ALG_ID algorithm) {
  // Writes the identifier low byte first into bytes 4 to 7, where the blob header keeps aiKeyAlg.
  for (std::size_t i = 0; i < 4; ++i) blob[4 + i] = static_cast<BYTE>(algorithm >> (8 * i));
}

// A DES blob needs 8 bytes of header, 4 of key size and 8 of key, 20 in all. So 44 and 20 pass, 19
// cuts off the last key byte, and 4 ends inside the header.
INSTANTIATE_TEST_SUITE_P(
    PlaintextKeyBlobs, ImportTest,
    ::testing::Values(
        ImportCase{"LongerThanTheKeyNeeds", nullptr, 44, 0},
        ImportCase{"ExactlyAsLongAsTheKeyNeeds", nullptr, 20, 0},
        ImportCase{"AlgorithmZero", [](Bytes& b) { SetAlgorithm(b, 0); }, 0,
                   static_cast<DWORD>(NTE_BAD_ALGID)},
        ImportCase{"ShorterThanItsKey", nullptr, 19, static_cast<DWORD>(NTE_BAD_DATA)},
        ImportCase{"ShorterThanItsHead", nullptr, 4, static_cast<DWORD>(NTE_BAD_DATA)}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.label; });

TEST_F(KeyFixture, ImportsAnAesKey) {
  const ScopedHCRYPTKEY key = ImportKey(provider_.get(), CALG_AES_128, AesTestKey());
  EXPECT_TRUE(key);
}

TEST_F(KeyFixture, ATypeOneContextServesDesButNotAes) {
  // The DES import has to succeed first: it shows that this context takes plaintext blobs, so the
  // AES refusal is about the algorithm.
  const ScopedHCRYPTPROV full = AcquireVerifyContext(PROV_RSA_FULL);
  const Bytes des = PlaintextKeyBlob(CALG_DES, DesTestKey(), 44);
  const Bytes aes = PlaintextKeyBlob(CALG_AES_128, AesTestKey(), 44);
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptImportKey(full.get(), des.data(), 44, 0, CRYPT_EXPORTABLE, &key));
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_FAILS_WITH(CryptImportKey(full.get(), aes.data(), 44, 0, CRYPT_EXPORTABLE, &key),
                    NTE_BAD_ALGID);
}

TEST_F(KeyFixture, RefusesProviderZero) {
  const Bytes blob = PlaintextKeyBlob(CALG_DES, DesTestKey(), 44);
  HCRYPTKEY key = 0;
  EXPECT_FAILS_WITH(CryptImportKey(0, blob.data(), 44, 0, CRYPT_EXPORTABLE, &key),
                    ERROR_INVALID_PARAMETER);
}

TEST_F(KeyFixture, DestroyingTwiceFailsTheSecondTime) {
  const Bytes blob = PlaintextKeyBlob(CALG_DES, DesTestKey(), 44);
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptImportKey(provider_.get(), blob.data(), 44, 0, CRYPT_EXPORTABLE, &key));
  EXPECT_TRUE(CryptDestroyKey(key));
  // The first call ended the handle, so the same value no longer names a key.
  EXPECT_FALSE(CryptDestroyKey(key));
}

struct KeyDefaults {
  const char* label;
  ALG_ID algorithm;
  // A function rather than the bytes, so the key is fetched when the test runs and not when the
  // table is built.
  const Bytes& (*key)();
  DWORD block_bits;
  DWORD key_bits;
};

class KeyDefaultsTest : public KeyFixture, public ::testing::WithParamInterface<KeyDefaults> {};

// CBC, PKCS #5 padding and the all-zero IV: what the callers rely on without setting anything.
TEST_P(KeyDefaultsTest, StartsInCbcWithPkcs5PaddingAndAZeroIv) {
  const KeyDefaults& c = GetParam();
  const ScopedHCRYPTKEY key = ImportKey(provider_.get(), c.algorithm, c.key());
  ASSERT_TRUE(key);
  EXPECT_EQ(DwordParameterOfKey(key.get(), KP_ALGID), c.algorithm);
  EXPECT_EQ(DwordParameterOfKey(key.get(), KP_MODE), DWORD{CRYPT_MODE_CBC});
  EXPECT_EQ(DwordParameterOfKey(key.get(), KP_PADDING), DWORD{PKCS5_PADDING});
  EXPECT_EQ(DwordParameterOfKey(key.get(), KP_BLOCKLEN), c.block_bits);
  EXPECT_EQ(DwordParameterOfKey(key.get(), KP_KEYLEN), c.key_bits);

  DWORD size = 0;
  ASSERT_TRUE(CryptGetKeyParam(key.get(), KP_IV, nullptr, &size, 0));
  ASSERT_EQ(size, c.block_bits / 8);
  // Larger than either block size (8 bytes for DES, 16 for AES), so iv[size] further down stays
  // inside the array and can show a write past the end.
  std::array<BYTE, 32> iv;
  iv.fill(0xA5);
  size = static_cast<DWORD>(iv.size());
  ASSERT_TRUE(CryptGetKeyParam(key.get(), KP_IV, iv.data(), &size, 0));
  ASSERT_EQ(size, c.block_bits / 8);
  for (DWORD i = 0; i < size; ++i) EXPECT_EQ(iv[i], 0) << "byte " << i;
  EXPECT_EQ(iv[size], 0xA5);
}

// The DES key length counts all 8 key bytes, parity bits included, hence 64 and not 56.
INSTANTIATE_TEST_SUITE_P(
    Ciphers, KeyDefaultsTest,
    ::testing::Values(KeyDefaults{"Des", CALG_DES, &DesTestKey, 64, 64},
                      KeyDefaults{"Aes128", CALG_AES_128, &AesTestKey, 128, 128}),
    [](const ::testing::TestParamInfo<KeyDefaults>& info) { return info.param.label; });

TEST_F(KeyFixture, ShortParameterBufferGivesMoreDataAndTheSize) {
  const ScopedHCRYPTKEY key = ImportKey(provider_.get(), CALG_AES_128, AesTestKey());
  // One byte less than the 16-byte AES block. The call must report 16 in size and leave the fill
  // in place, not write a partial IV.
  std::array<BYTE, 15> iv;
  iv.fill(0xA5);
  DWORD size = static_cast<DWORD>(iv.size());
  EXPECT_FAILS_WITH(CryptGetKeyParam(key.get(), KP_IV, iv.data(), &size, 0), ERROR_MORE_DATA);
  EXPECT_EQ(size, 16u);
  for (BYTE b : iv) EXPECT_EQ(b, 0xA5);
}

}  // namespace
}  // namespace qlsign::test
