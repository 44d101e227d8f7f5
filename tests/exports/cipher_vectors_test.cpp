// Our ciphertexts against OpenSSL's: tests/fixtures/vectors/cipher.txt holds what `openssl enc`
// made for the same keys and the zero IV (make_cipher_vectors.sh beside it).
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The test reads one vector from each line of a text file, runs it through the encryption and
// decryption exports and compares both results. A line holds the cipher code, the final flag, the
// key in hex, the plaintext's length and the ciphertext in hex. The plaintext itself is not in the
// file: Pattern rebuilds it from the length, so a change there must go along with a change of the
// generator.
struct Vector {
  int32_t cipher = 0;
  int32_t final = 0;
  Bytes key;
  Bytes plaintext;
  Bytes ciphertext;
};

// Takes two digits at a time and ignores a single one left at the end: "1F2" gives the one byte
// 0x1F.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The generator's plaintext: byte i is (31 * i + 7) mod 256.
Bytes Pattern(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(31 * i + 7);
  return bytes;
}

// A file that cannot be opened gives an empty list and no error. The caller has to check for that,
// or its loop would pass without testing anything.
std::vector<Vector> ReadVectors() {
  std::ifstream file(QLSIGN_FIXTURES_DIR "/vectors/cipher.txt");
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    Vector vector;
    std::string key, ciphertext;
    size_t length = 0;
    fields >> vector.cipher >> vector.final >> key >> length >> ciphertext;
    vector.key = FromHex(key);
    vector.plaintext = Pattern(length);
    vector.ciphertext = FromHex(ciphertext);
    vectors.push_back(vector);
  }
  return vectors;
}

std::string Describe(const Vector& vector) {
  return std::string(vector.cipher == 1 ? "DES" : "AES-128") +
         (vector.final != 0 ? " final " : " non-final ") + std::to_string(vector.plaintext.size()) +
         " bytes";
}

template <class Export>
Bytes RunCipher(Export cipherExport, CSP_HCRYPTPROV provider, const Vector& vector,
                const Bytes& input) {
  // Padding adds at most one block, and 16 bytes is the larger of the two block sizes.
  Bytes out(input.size() + 16);
  int32_t outLen = 0;
  EXPECT_EQ(cipherExport(provider, vector.key.data(), vector.cipher, vector.final, input.data(),
                         static_cast<int32_t>(input.size()), out.data(), &outLen),
            1);
  out.resize(static_cast<size_t>(outLen));
  return out;
}

TEST(CipherVectors, CiphertextsEqualOpenSslsAndDecryptBack) {
  const std::vector<Vector> vectors = ReadVectors();
  ASSERT_FALSE(vectors.empty()) << "no vectors read from " QLSIGN_FIXTURES_DIR;
  CSP_HCRYPTPROV provider = 0;
  ASSERT_EQ(CSP_CreatCSPProvHandle(&provider), 1);
  for (const Vector& vector : vectors) {
    SCOPED_TRACE(Describe(vector));
    EXPECT_EQ(RunCipher(CSP_SymmetricEncrypt, provider, vector, vector.plaintext),
              vector.ciphertext);
    EXPECT_EQ(RunCipher(CSP_SymmetricDecrypt, provider, vector, vector.ciphertext),
              vector.plaintext);
  }
  EXPECT_EQ(CSP_DestroyCSPProvHandle(provider), 1);
}

}  // namespace
