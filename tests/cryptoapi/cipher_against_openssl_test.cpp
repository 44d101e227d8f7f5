// CryptEncrypt and CryptDecrypt against OpenSSL's EVP interface over many lengths and splits of a
// message into parts: the platform key must give what one EVP CBC operation with PKCS #5 padding
// and the zero IV gives over the whole message.
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "cryptoapi.h"

namespace {

using Bytes = std::vector<BYTE>;

// One algorithm under both names: the platform's identifier and the name OpenSSL fetches it by.
struct Cipher {
  const char* label;
  ALG_ID algorithm;
  const char* openssl_name;
  std::size_t key_bytes;
};

// A library context of the test's own, with the legacy provider for DES.
class OpenSslReference {
 public:
  // Both providers are loaded by name: once a context has one loaded explicitly, OpenSSL no longer
  // adds the default by itself.
  OpenSslReference()
      : context_(OSSL_LIB_CTX_new(), OSSL_LIB_CTX_free),
        default_(OSSL_PROVIDER_load(context_.get(), "default"), Unload),
        legacy_(OSSL_PROVIDER_load(context_.get(), "legacy"), Unload) {}

  // One EVP operation over the whole message, the yardstick for the platform's split calls.
  Bytes Encrypt(const char* name, const Bytes& key, const Bytes& plaintext) const {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(context_.get(), name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const Bytes iv(16, 0);
    // Padding adds between one byte and a full block, and 16 is the larger block size: 16 bytes
    // under AES give 32.
    Bytes out(plaintext.size() + 16);
    int written = 0;
    int last = 0;
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &written, plaintext.data(),
                                static_cast<int>(plaintext.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + written, &last), 1);
    // The final call writes behind what the update wrote, so the length is the sum of both.
    out.resize(static_cast<std::size_t>(written + last));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
  }

 private:
  // Wraps a call that returns int to fit the deleter type, which returns void.
  static void Unload(OSSL_PROVIDER* provider) { OSSL_PROVIDER_unload(provider); }

  // Declared first so that it is destroyed last: the providers must be unloaded before their
  // context is freed.
  std::unique_ptr<OSSL_LIB_CTX, void (*)(OSSL_LIB_CTX*)> context_;
  std::unique_ptr<OSSL_PROVIDER, void (*)(OSSL_PROVIDER*)> default_;
  std::unique_ptr<OSSL_PROVIDER, void (*)(OSSL_PROVIDER*)> legacy_;
};

class AgainstOpenSsl : public ::testing::TestWithParam<Cipher> {
 protected:
  void SetUp() override {
    // A verify context needs no stored key container; imported keys live only as long as the
    // provider handle.
    ASSERT_TRUE(
        CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
  }
  void TearDown() override { CryptReleaseContext(provider_, 0); }

  // Builds a plaintext key blob: type, version, two reserved bytes, the algorithm and the key
  // length as four bytes each, then the key. The shifts write the low byte first, so a length of
  // 16 becomes 10 00 00 00. The caller destroys the handle.
  HCRYPTKEY Import(const Bytes& key) {
    Bytes blob = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0};
    for (int s = 0; s < 32; s += 8) blob.push_back(static_cast<BYTE>(GetParam().algorithm >> s));
    for (int s = 0; s < 32; s += 8) blob.push_back(static_cast<BYTE>(key.size() >> s));
    blob.insert(blob.end(), key.begin(), key.end());
    HCRYPTKEY handle = 0;
    EXPECT_TRUE(
        CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &handle));
    return handle;
  }

  // The message as parts of whole blocks, then a final part of any length.
  static std::vector<std::size_t> Split(std::size_t length, std::size_t block, std::mt19937& rng) {
    std::vector<std::size_t> parts;
    std::size_t left = length;
    while (left > block && rng() % 3 != 0) {
      // With 40 bytes left and a block of 16 this gives 16 or 32. A part that would take
      // everything ends the loop, so a nonempty message keeps a nonempty final part.
      const std::size_t part = block * (1 + rng() % (left / block));
      if (part >= left) break;
      parts.push_back(part);
      left -= part;
    }
    // Added even for length 0, so there is always one final call to write the padding.
    parts.push_back(left);
    return parts;
  }

  HCRYPTPROV provider_ = 0;
  OpenSslReference reference_;
};

TEST_P(AgainstOpenSsl, SplitMessagesGiveOneOperationsCiphertextAndDecryptBack) {
  const Cipher& c = GetParam();
  // A fixed seed makes every run use the same keys, messages and splits.
  std::mt19937 rng(20240601);
  const std::size_t block = c.algorithm == CALG_DES ? 8 : 16;
  for (int round = 0; round < 60; ++round) {
    Bytes key(c.key_bytes);
    for (BYTE& b : key) b = static_cast<BYTE>(rng());
    // The first round is one mebibyte, a whole number of blocks; the others run from 0 to 199
    // bytes.
    const std::size_t length = round == 0 ? (1u << 20) : rng() % 200;
    Bytes message(length);
    for (BYTE& b : message) b = static_cast<BYTE>(rng());
    const Bytes expected = reference_.Encrypt(c.openssl_name, key, message);

    const HCRYPTKEY handle = Import(key);
    const std::vector<std::size_t> parts = Split(length, block, rng);
    Bytes ciphertext;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The final call pads and puts the key back to its initial state, which lets the same handle
      // decrypt below.
      const bool final = i + 1 == parts.size();
      Bytes buffer(message.begin() + offset, message.begin() + offset + parts[i]);
      // Encryption happens in place, so the buffer needs room for padding: 8 bytes under DES grow
      // to 16.
      buffer.resize(parts[i] + block);
      // Holds the plaintext length going in and the ciphertext length coming out.
      DWORD size = static_cast<DWORD>(parts[i]);
      ASSERT_TRUE(CryptEncrypt(handle, 0, final, 0, buffer.data(), &size,
                               static_cast<DWORD>(buffer.size())));
      ciphertext.insert(ciphertext.end(), buffer.begin(), buffer.begin() + size);
      offset += parts[i];
    }
    ASSERT_EQ(ciphertext, expected) << "round " << round << ", length " << length;

    // Decrypt in other whole-block parts; the final part is at least one block.
    const std::vector<std::size_t> cparts = Split(ciphertext.size(), block, rng);
    Bytes plaintext;
    offset = 0;
    for (std::size_t i = 0; i < cparts.size(); ++i) {
      const bool final = i + 1 == cparts.size();
      Bytes buffer(ciphertext.begin() + offset, ciphertext.begin() + offset + cparts[i]);
      DWORD size = static_cast<DWORD>(buffer.size());
      ASSERT_TRUE(CryptDecrypt(handle, 0, final, 0, buffer.data(), &size));
      // The final call lowers `size` by the padding, so only message bytes are kept.
      plaintext.insert(plaintext.end(), buffer.begin(), buffer.begin() + size);
      offset += cparts[i];
    }
    ASSERT_EQ(plaintext, message) << "round " << round;
    EXPECT_TRUE(CryptDestroyKey(handle));
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, AgainstOpenSsl,
                         ::testing::Values(Cipher{"Des", CALG_DES, "DES-CBC", 8},
                                           Cipher{"Aes128", CALG_AES_128, "AES-128-CBC", 16}),
                         [](const ::testing::TestParamInfo<Cipher>& info) {
                           return info.param.label;
                         });

}  // namespace
