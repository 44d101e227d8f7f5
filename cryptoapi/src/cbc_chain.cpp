#include "cbc_chain.h"

#include <algorithm>
#include <new>

#include <openssl/crypto.h>
#include "cryptoapi/error_codes.h"
#include "platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::array<BYTE, EVP_MAX_IV_LENGTH> kZeroVector{};

// EVP takes int lengths; larger inputs go in pieces of whole blocks.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

CipherContextPtr KeyedContext(const EVP_CIPHER* cipher, std::span<const BYTE> key, int encrypt) {
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (context == nullptr) throw std::bad_alloc();
  Require(EVP_CipherInit_ex2(context.get(), cipher, key.data(), kZeroVector.data(), encrypt,
                             nullptr) == 1,
          NTE_FAIL);
  // With padding on, decryption would hold back the last block and the length check in Update
  // would fail.
  Require(EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1, NTE_FAIL);
  return context;
}

void SetVector(EVP_CIPHER_CTX* context, const BYTE* vector) {
  // A null cipher and key keep the key schedule, and -1 keeps the direction; only the vector
  // changes.
  Require(EVP_CipherInit_ex2(context, nullptr, nullptr, vector, -1, nullptr) == 1, NTE_FAIL);
}

void Update(EVP_CIPHER_CTX* context, const BYTE* in, BYTE* out, std::size_t length) {
  while (length != 0) {
    const std::size_t piece = std::min(length, kLargestPiece);
    int written = 0;
    Require(EVP_CipherUpdate(context, out, &written, in, static_cast<int>(piece)) == 1 &&
                static_cast<std::size_t>(written) == piece,
            NTE_FAIL);
    in += piece;
    out += piece;
    length -= piece;
  }
}

}  // namespace

CbcChain::CbcChain(const EVP_CIPHER* cipher, std::span<const BYTE> key)
    : cipher_(cipher), block_size_(static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher))) {
  Require(key.size() == static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)), NTE_BAD_DATA);
  std::copy(key.begin(), key.end(), key_.begin());
}

CbcChain::~CbcChain() {
  // The copy is kept for contexts made later, so it is wiped here.
  OPENSSL_cleanse(key_.data(), key_.size());
}

EVP_CIPHER_CTX* CbcChain::Context(Direction direction) {
  CipherContextPtr& context = direction == kEncrypting ? encryptor_ : decryptor_;
  if (context == nullptr) {
    const std::span<const BYTE> key(key_.data(),
                                    static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher_)));
    context = KeyedContext(cipher_, key, direction);
  }
  return context.get();
}

void CbcChain::Encrypt(std::span<BYTE> data) {
  Run(kEncrypting, data);
}

void CbcChain::Decrypt(std::span<BYTE> data) {
  Run(kDecrypting, data);
}

void CbcChain::Run(Direction direction, std::span<BYTE> data) {
  EVP_CIPHER_CTX* context = Context(direction);
  if (fresh_ || direction != last_direction_) SetVector(context, ChainVector().data());
  last_direction_ = direction;
  fresh_ = false;
  Update(context, data.data(), data.data(), data.size());
}

void CbcChain::PeekLastPlaintextBlock(std::span<const BYTE> ciphertext, std::span<BYTE> block) {
  const Vector chain = ChainVector();
  const BYTE* previous = ciphertext.size() > block_size_
                             ? ciphertext.data() + ciphertext.size() - 2 * block_size_
                             : chain.data();
  EVP_CIPHER_CTX* decryptor = Context(kDecrypting);
  SetVector(decryptor, previous);
  Update(decryptor, ciphertext.data() + ciphertext.size() - block_size_, block.data(), block_size_);
  // Put the decrypting context back on the chain, which the next Decrypt continues.
  SetVector(decryptor, chain.data());
}

CbcChain::Vector CbcChain::ChainVector() const {
  if (fresh_) return kZeroVector;
  Vector vector{};
  Require(EVP_CIPHER_CTX_get_updated_iv(ExistingContext(last_direction_), vector.data(),
                                        block_size_) == 1,
          NTE_FAIL);
  return vector;
}

}  // namespace cryptoapi
