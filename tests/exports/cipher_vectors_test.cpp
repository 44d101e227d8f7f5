// Our ciphertexts against OpenSSL's: tests/fixtures/vectors/cipher.txt holds what `openssl enc`
// made for the same keys and the zero IV (make_cipher_vectors.sh beside it).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/vector_file.h"

namespace qlsign::test {
namespace {

using Bytes = std::vector<uint8_t>;

// CaseNameOf calls every other Cipher number Aes128, so a third cipher in the file needs a branch
// of its own there.
constexpr int32_t kDes = 1;

// The generator's plaintext: byte i is (31 * i + 7) mod 256.
Bytes Pattern(size_t length) {
  Bytes bytes(length);
  // The cast keeps the low byte: i = 8 gives 255, i = 9 gives 286, which is stored as 30.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(31 * i + 7);
  return bytes;
}

std::vector<Vector> ReadCipherVectors() {
  return ReadVectorFile("vectors/cipher.txt",
                        {{"Cipher", "Final", "Key", "Length", "Ciphertext"}, {}});
}

// "Des_final_1000": which cipher, which kind of part, how many bytes of plaintext.
std::string CaseNameOf(const ::testing::TestParamInfo<Vector>& info) {
  const Vector& vector = info.param;
  // GoogleTest wants each name unique within the suite, so two vectors may not share cipher, kind
  // and length.
  return std::string(vector.Number("Cipher") == kDes ? "Des" : "Aes128") +
         (vector.Number("Final") != 0 ? "_final_" : "_nonfinal_") + vector.Text("Length");
}

class CipherVectors : public ::testing::TestWithParam<Vector> {
 protected:
  void SetUp() override {
    const Vector& vector = GetParam();
    cipher_ = static_cast<int32_t>(vector.Number("Cipher"));
    final_ = static_cast<int32_t>(vector.Number("Final"));
    key_ = vector.Bytes("Key");
    plaintext_ = Pattern(vector.Number("Length"));
    ciphertext_ = vector.Bytes("Ciphertext");
    // A fatal failure here skips the test body, so Run does not start without a provider.
    ASSERT_EQ(CSP_CreatCSPProvHandle(&provider_), 1);
  }
  void TearDown() override { EXPECT_EQ(CSP_DestroyCSPProvHandle(provider_), 1); }

  template <class Export>
  Bytes Run(Export cipherExport, const Bytes& input) {
    // Padding can lengthen the input by up to one block, 16 bytes for AES, so the buffer has that
    // much to spare.
    Bytes out(input.size() + 16);
    int32_t outLen = 0;
    // Run returns a value, which rules out ASSERT_EQ here. After a failed call that leaves outLen
    // at 0 the result is empty, and the comparison in the test fails too.
    EXPECT_EQ(cipherExport(provider_, key_.data(), cipher_, final_, input.data(),
                           static_cast<int32_t>(input.size()), out.data(), &outLen),
              1);
    out.resize(static_cast<size_t>(outLen));
    return out;
  }

  CSP_HCRYPTPROV provider_ = 0;
  int32_t cipher_ = 0;
  int32_t final_ = 0;
  Bytes key_;
  Bytes plaintext_;
  Bytes ciphertext_;
};

TEST_P(CipherVectors, EncryptsAsOpenSslEncDoes) {
  SCOPED_TRACE(GetParam().Where());
  EXPECT_EQ(Run(CSP_SymmetricEncrypt, plaintext_), ciphertext_);
}

TEST_P(CipherVectors, DecryptsOpenSslEncsCiphertext) {
  SCOPED_TRACE(GetParam().Where());
  EXPECT_EQ(Run(CSP_SymmetricDecrypt, ciphertext_), plaintext_);
}

// The vector file is read while the tests are being registered, before the first test body runs.
INSTANTIATE_TEST_SUITE_P(OpenSslEnc, CipherVectors, ::testing::ValuesIn(ReadCipherVectors()),
                         CaseNameOf);

}  // namespace
}  // namespace qlsign::test
