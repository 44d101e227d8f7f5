// CryptGenKey of DES and AES-128 keys, and their export as plaintext key blobs.
#include <gtest/gtest.h>

#include "common/wine_detection.h"

#include "platform_test_support.h"

namespace qlsign::test {
namespace {

// The key length is in bytes: 8 for DES, which counts its parity bits, and 16 for AES-128. The
// blob sizes expected below are worked out from it.
struct GeneratedKind {
  const char* label;
  ALG_ID algorithm;
  DWORD key_bytes;
};

class GenKeyTest : public ::testing::TestWithParam<GeneratedKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(provider_); }

  // The algorithm comes from the test's parameter and the flags from the caller, who must pass
  // CRYPT_EXPORTABLE if the key is to go through Export.
  ScopedHCRYPTKEY Generate(DWORD flags) {
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptGenKey(provider_.get(), GetParam().algorithm, flags, &key))
        << "last error " << std::hex << GetLastError();
    return ScopedHCRYPTKEY(key);
  }

  // Asks for the size with a null buffer, then fetches the blob and trims it to the length
  // actually written.
  static Bytes Export(HCRYPTKEY key) {
    DWORD size = 0;
    EXPECT_TRUE(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 0, nullptr, &size));
    Bytes blob(size);
    EXPECT_TRUE(CryptExportKey(key, 0, PLAINTEXTKEYBLOB, 0, blob.data(), &size));
    blob.resize(size);
    return blob;
  }

  ScopedHCRYPTPROV provider_ = AcquireVerifyContext(PROV_RSA_AES);
};

TEST_P(GenKeyTest, ExportsAPlaintextBlobOfThePlatformLayout) {
  const ScopedHCRYPTKEY key = Generate(CRYPT_EXPORTABLE);
  const Bytes blob = Export(key.get());
  const DWORD n = GetParam().key_bytes;
  // The 12 bytes ahead of the key are the 8-byte BLOBHEADER and a DWORD with the key's length.
  ASSERT_EQ(blob.size(), 12 + n);  // 20 for DES, 28 for AES-128
  // The key is random, so a blob around a key of n zero bytes stands in for it and only the first
  // 12 bytes are compared.
  const Bytes expected_head = PlaintextKeyBlob(GetParam().algorithm, Bytes(n));
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 12),
            Bytes(expected_head.begin(), expected_head.begin() + 12));
}

TEST_P(GenKeyTest, TwoKeysDiffer) {
  // The temporary owner lives until the end of the full expression, so the key is still valid
  // while Export reads it.
  const Bytes first = Export(Generate(CRYPT_EXPORTABLE).get());
  const Bytes second = Export(Generate(CRYPT_EXPORTABLE).get());
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
}

TEST_P(GenKeyTest, TheExportedKeyImportsAsTheSameKey) {
  const ScopedHCRYPTKEY key = Generate(CRYPT_EXPORTABLE);
  const Bytes blob = Export(key.get());
  HCRYPTKEY imported = 0;
  ASSERT_TRUE(CryptImportKey(provider_.get(), blob.data(), static_cast<DWORD>(blob.size()), 0, 0,
                             &imported));
  const ScopedHCRYPTKEY imported_owner(imported);
  Bytes data = AsBytes("sixteen bytes!!!");
  // 16 bytes are whole blocks for both ciphers, so the final padding adds one block more: 24 bytes
  // for DES, 32 for AES-128. A buffer of 32 holds either.
  data.resize(32);
  DWORD length = 16;
  ASSERT_TRUE(CryptEncrypt(key.get(), 0, TRUE, 0, data.data(), &length, 32));
  // Decrypts with the imported key what the generated key encrypted; the text and its length of 16
  // come back only if both hold the same key.
  ASSERT_TRUE(CryptDecrypt(imported, 0, TRUE, 0, data.data(), &length));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + length), AsBytes("sixteen bytes!!!"));
}

TEST_P(GenKeyTest, ShortExportBufferGivesMoreDataAndTheSize) {
  const ScopedHCRYPTKEY key = Generate(CRYPT_EXPORTABLE);
  // One byte too small, 19 for DES and 27 for AES-128; the call must report the full size and
  // leave the fill pattern untouched.
  Bytes blob(12 + GetParam().key_bytes - 1, 0xA5);
  DWORD size = static_cast<DWORD>(blob.size());
  EXPECT_FAILS_WITH(CryptExportKey(key.get(), 0, PLAINTEXTKEYBLOB, 0, blob.data(), &size),
                    ERROR_MORE_DATA);
  EXPECT_EQ(size, 12 + GetParam().key_bytes);
  EXPECT_EQ(blob, Bytes(blob.size(), 0xA5));
}

TEST_P(GenKeyTest, AKeyNotMadeExportableIsNotExported) {
  QLSIGN_SKIP_UNDER_WINE("Wine exports plaintext keys made without CRYPT_EXPORTABLE");
  const ScopedHCRYPTKEY key = Generate(0);
  // Larger than either blob, so the refusal cannot come from a lack of room.
  Bytes blob(64, 0xA5);
  DWORD size = static_cast<DWORD>(blob.size());
  EXPECT_FAILS_WITH(CryptExportKey(key.get(), 0, PLAINTEXTKEYBLOB, 0, blob.data(), &size),
                    NTE_BAD_KEY_STATE);
  EXPECT_EQ(blob, Bytes(64, 0xA5));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, GenKeyTest,
                         ::testing::Values(GeneratedKind{"Des", CALG_DES, 8},
                                           GeneratedKind{"Aes128", CALG_AES_128, 16}),
                         [](const ::testing::TestParamInfo<GeneratedKind>& info) {
                           return info.param.label;
                         });

TEST(GenKey, RefusesAlgorithmZero) {
  const ScopedHCRYPTPROV provider = AcquireVerifyContext(PROV_RSA_AES);
  HCRYPTKEY key = 0;
  EXPECT_FAILS_WITH(CryptGenKey(provider.get(), 0, CRYPT_EXPORTABLE, &key), NTE_BAD_ALGID);
}

TEST(GenKey, AcceptsAnExplicitLengthEqualToTheDefault) {
  const ScopedHCRYPTPROV provider = AcquireVerifyContext(PROV_RSA_AES);
  HCRYPTKEY key = 0;
  // The upper 16 bits of the flags carry the length in bits. An explicit 128 is the only length
  // AES-128 has, so it must be accepted just as the default is.
  ASSERT_TRUE(CryptGenKey(provider.get(), CALG_AES_128, (128 << 16) | CRYPT_EXPORTABLE, &key));
  const ScopedHCRYPTKEY owner(key);
  EXPECT_EQ(DwordParameterOfKey(key, KP_KEYLEN), 128u);
}

}  // namespace
}  // namespace qlsign::test
