// CryptEncrypt and CryptDecrypt of DES and AES-128 keys in their default mode (CBC, zero IV,
// PKCS #5 padding), against OpenSSL's command line.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform_test_support.h"

namespace qlsign::test {
namespace {

struct CipherVector {
  const char* label;
  ALG_ID algorithm;
  std::string_view plaintext;
  BOOL final;
  std::string_view ciphertext;
};

// Made with OpenSSL 3.0 under the keys of DesTestKey() and AesTestKey():
//   printf '%s' PLAINTEXT | openssl enc -des-cbc -provider legacy -provider default
//     -K 133457799bbcdff1 -iv 0000000000000000 [-nopad] | xxd -p
//   printf '%s' PLAINTEXT | openssl enc -aes-128-cbc -K 2b7e151628aed2a6abf7158809cf4f3c
//     -iv 00000000000000000000000000000000 [-nopad] | xxd -p
// (each command on one line)
// Final parts are padded (no -nopad); non-final parts are whole blocks and use -nopad.
const CipherVector kCipherVectors[] = {
    {"DesEmptyGivesOneBlock", CALG_DES, "", TRUE, "fdf2e174492922f8"},
    {"DesOneBlockGainsABlock", CALG_DES, "Sixteen!", TRUE, "5b2b24408a790292124eb42f38a51793"},
    {"DesTenBytes", CALG_DES, "0123456789", TRUE, "6cbd22858bcedb79becd5ad824dbe75e"},
    {"DesTwoBlocks", CALG_DES, "0123456789abcdef", TRUE,
     "6cbd22858bcedb791a9d05b2b027a2568f28eadbc0beb52d"},
    {"DesNonFinal", CALG_DES, "0123456789abcdef", FALSE, "6cbd22858bcedb791a9d05b2b027a256"},
    {"AesEmptyGivesOneBlock", CALG_AES_128, "", TRUE, "a254be88e037ddd9d79fb6411c3f9df8"},
    {"AesTenBytes", CALG_AES_128, "0123456789", TRUE, "1a387ac74e16477210eb817c3df28ce9"},
    {"AesOneBlockGainsABlock", CALG_AES_128, "0123456789abcdef", TRUE,
     "5d9caf02529ee002dcff2b13ff1a8f70d33332b69a607f9493051f58894f523d"},
    {"AesNineteenBytes", CALG_AES_128, "0123456789abcdefXYZ", TRUE,
     "5d9caf02529ee002dcff2b13ff1a8f70de7801163285d60c1b0ddfab1698c062"},
    {"AesNonFinal", CALG_AES_128, "0123456789abcdef0123456789ABCDEF", FALSE,
     "5d9caf02529ee002dcff2b13ff1a8f7049ae4c38d767f4646d8855c9f02c8300"},
};

const Bytes& TestKeyOf(ALG_ID algorithm) {
  return algorithm == CALG_DES ? DesTestKey() : AesTestKey();
}

class CipherFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(provider_); }

  ScopedHCRYPTKEY NewKey(ALG_ID algorithm) {
    return ImportKey(provider_.get(), algorithm, TestKeyOf(algorithm));
  }

  // Encrypts `data` in a buffer of `capacity` bytes; the result is the ciphertext, or empty on
  // failure.
  static Bytes Encrypt(HCRYPTKEY key, const Bytes& data, BOOL final, DWORD capacity) {
    Bytes buffer = data;
    buffer.resize(capacity);
    DWORD length = static_cast<DWORD>(data.size());
    if (!CryptEncrypt(key, 0, final, 0, buffer.data(), &length, capacity)) return {};
    buffer.resize(length);
    return buffer;
  }

  static Bytes Decrypt(HCRYPTKEY key, Bytes data, BOOL final) {
    DWORD length = static_cast<DWORD>(data.size());
    EXPECT_TRUE(CryptDecrypt(key, 0, final, 0, data.data(), &length))
        << "last error " << std::hex << GetLastError();
    data.resize(length);
    return data;
  }

  ScopedHCRYPTPROV provider_ = AcquireVerifyContext(PROV_RSA_AES);
};

class CipherVectorTest : public CipherFixture,
                         public ::testing::WithParamInterface<CipherVector> {};

TEST_P(CipherVectorTest, EncryptsAsOpenSslDoes) {
  const CipherVector& v = GetParam();
  const ScopedHCRYPTKEY key = NewKey(v.algorithm);
  const Bytes ciphertext = FromHex(v.ciphertext);
  const auto capacity = static_cast<DWORD>(ciphertext.size());
  EXPECT_EQ(ToHex(Encrypt(key.get(), AsBytes(v.plaintext), v.final, capacity)), v.ciphertext);
}

TEST_P(CipherVectorTest, DecryptsOpenSslsCiphertext) {
  const CipherVector& v = GetParam();
  const ScopedHCRYPTKEY key = NewKey(v.algorithm);
  EXPECT_EQ(Decrypt(key.get(), FromHex(v.ciphertext), v.final), AsBytes(v.plaintext));
}

TEST_P(CipherVectorTest, SizeQueryGivesTheCiphertextLength) {
  const CipherVector& v = GetParam();
  const ScopedHCRYPTKEY key = NewKey(v.algorithm);
  DWORD length = static_cast<DWORD>(v.plaintext.size());
  ASSERT_TRUE(CryptEncrypt(key.get(), 0, v.final, 0, nullptr, &length, 0));
  EXPECT_EQ(length, v.ciphertext.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(OpenSsl, CipherVectorTest, ::testing::ValuesIn(kCipherVectors),
                         [](const ::testing::TestParamInfo<CipherVector>& info) {
                           return info.param.label;
                         });

TEST_F(CipherFixture, ShortCapacityGivesMoreDataAndLeavesTheData) {
  const ScopedHCRYPTKEY key = NewKey(CALG_AES_128);
  Bytes buffer = AsBytes("0123456789abcdef");
  buffer.resize(31, 0xA5);
  const Bytes before = buffer;
  DWORD length = 16;
  EXPECT_FAILS_WITH(CryptEncrypt(key.get(), 0, TRUE, 0, buffer.data(), &length, 31),
                    ERROR_MORE_DATA);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(buffer, before);
}

TEST_F(CipherFixture, NonFinalPartialBlockIsRefused) {
  const ScopedHCRYPTKEY key = NewKey(CALG_DES);
  Bytes buffer = AsBytes("0123456789");
  buffer.resize(16, 0xA5);
  const Bytes before = buffer;
  DWORD length = 10;
  EXPECT_FAILS_WITH(CryptEncrypt(key.get(), 0, FALSE, 0, buffer.data(), &length, 16), NTE_BAD_DATA);
  EXPECT_EQ(buffer, before);
}

// Only the final case is the platform's rule: Wine takes a partial block in a non-final part, and
// refuses a final one only after decrypting it in place.
TEST_F(CipherFixture, DecryptingAPartialFinalBlockIsRefused) {
  const ScopedHCRYPTKEY key = NewKey(CALG_AES_128);
  Bytes buffer = FromHex("5d9caf02529ee002dcff2b13ff1a8f70d33332b69a607f9493051f58894f523d");
  DWORD length = 31;
  EXPECT_FAILS_WITH(CryptDecrypt(key.get(), 0, TRUE, 0, buffer.data(), &length), NTE_BAD_DATA);
  EXPECT_EQ(length, 31u);
}

TEST_F(CipherFixture, DecryptingBadPaddingIsRefused) {
  // One block whose plaintext ends in 0x00, which no padding does.
  const ScopedHCRYPTKEY key = NewKey(CALG_DES);
  const Bytes block = Encrypt(key.get(), Bytes(8, 0), FALSE, 8);
  ASSERT_EQ(block.size(), 8u);
  const ScopedHCRYPTKEY fresh = NewKey(CALG_DES);
  Bytes data = block;
  DWORD length = 8;
  EXPECT_FAILS_WITH(CryptDecrypt(fresh.get(), 0, TRUE, 0, data.data(), &length), NTE_BAD_DATA);
}

TEST_F(CipherFixture, TheChainGoesOnAcrossNonFinalCallsAndRestartsAfterAFinalOne) {
  const Bytes message = AsBytes("0123456789abcdef0123456789ABCDEF");
  const ScopedHCRYPTKEY whole_key = NewKey(CALG_AES_128);
  const Bytes whole = Encrypt(whole_key.get(), message, TRUE, 48);
  ASSERT_EQ(whole.size(), 48u);

  const ScopedHCRYPTKEY key = NewKey(CALG_AES_128);
  for (int round = 0; round < 2; ++round) {  // the second round starts again from the IV
    const Bytes first = Encrypt(key.get(), Bytes(message.begin(), message.begin() + 16), FALSE, 16);
    const Bytes rest = Encrypt(key.get(), Bytes(message.begin() + 16, message.end()), TRUE, 32);
    Bytes joined = first;
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(joined), ToHex(whole)) << "round " << round;
  }

  const ScopedHCRYPTKEY decrypting = NewKey(CALG_AES_128);
  Bytes plain = Decrypt(decrypting.get(), Bytes(whole.begin(), whole.begin() + 32), FALSE);
  const Bytes tail = Decrypt(decrypting.get(), Bytes(whole.begin() + 32, whole.end()), TRUE);
  plain.insert(plain.end(), tail.begin(), tail.end());
  EXPECT_EQ(plain, message);
}

TEST_F(CipherFixture, OneChainServesBothDirectionsOfAKey) {
  // Encrypting P1 and then decrypting C2 on one key, without a final part between, chains the
  // decryption from C1, as if the key had encrypted P1 || P2 in one go.
  const Bytes message = AsBytes("0123456789abcdefFEDCBA9876543210");
  const ScopedHCRYPTKEY reference = NewKey(CALG_AES_128);
  const Bytes whole = Encrypt(reference.get(), message, FALSE, 32);
  ASSERT_EQ(whole.size(), 32u);

  const ScopedHCRYPTKEY key = NewKey(CALG_AES_128);
  const Bytes first = Encrypt(key.get(), Bytes(message.begin(), message.begin() + 16), FALSE, 16);
  EXPECT_EQ(first, Bytes(whole.begin(), whole.begin() + 16));
  const Bytes second = Decrypt(key.get(), Bytes(whole.begin() + 16, whole.end()), FALSE);
  EXPECT_EQ(second, Bytes(message.begin() + 16, message.end()));
}

TEST_F(CipherFixture, ATypeOneContextEncryptsDes) {
  const ScopedHCRYPTPROV full = AcquireVerifyContext(PROV_RSA_FULL);
  const ScopedHCRYPTKEY key = ImportKey(full.get(), CALG_DES, DesTestKey());
  EXPECT_EQ(ToHex(Encrypt(key.get(), AsBytes("0123456789"), TRUE, 16)),
            "6cbd22858bcedb79becd5ad824dbe75e");
}

}  // namespace
}  // namespace qlsign::test
