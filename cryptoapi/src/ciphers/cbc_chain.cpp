#include "ciphers/cbc_chain.h"

#include <algorithm>
#include <new>

#include <openssl/crypto.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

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
  Require(EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1, NTE_FAIL);
  return context;
}

void SetVector(EVP_CIPHER_CTX* context, const BYTE* vector) {
  Require(EVP_CipherInit_ex2(context, nullptr, nullptr, vector, -1, nullptr) == 1, NTE_FAIL);
}

void Update(EVP_CIPHER_CTX* context, BYTE* data, std::size_t length) {
  while (length != 0) {
    const std::size_t piece = std::min(length, kLargestPiece);
    int written = 0;
    Require(EVP_CipherUpdate(context, data, &written, data, static_cast<int>(piece)) == 1 &&
                static_cast<std::size_t>(written) == piece,
            NTE_FAIL);
    data += piece;
    length -= piece;
  }
}

}  // namespace

CbcChain::CbcChain(const EVP_CIPHER* cipher, std::span<const BYTE> key)
    : cipher_(cipher),
      block_size_(static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher))),
      key_size_(static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher))) {
  Require(key.size() == key_size_ && key_size_ <= key_.size(), NTE_BAD_DATA);
  std::copy(key.begin(), key.end(), key_.begin());
}

CbcChain::~CbcChain() {
  OPENSSL_cleanse(key_.data(), key_.size());
}

void CbcChain::Encrypt(std::span<BYTE> data) {
  Run(kEncrypting, data);
}

void CbcChain::Decrypt(std::span<BYTE> data) {
  Run(kDecrypting, data);
}

CbcChain::Position CbcChain::Where() const {
  Position position;
  position.at_start = at_start_;
  if (!at_start_) {
    Require(EVP_CIPHER_CTX_get_updated_iv(contexts_[last_direction_].cipher.get(),
                                          position.vector.data(), block_size_) == 1,
            NTE_FAIL);
  }
  return position;
}

void CbcChain::UndoDecrypt(const Position& before, std::span<BYTE> plaintext) {
  // Encrypting CBC plaintext from the vector it was decrypted with gives back its ciphertext.
  MoveTo(kEncrypting, before);
  Context& encryptor = ContextFor(kEncrypting);
  Update(encryptor.cipher.get(), plaintext.data(), plaintext.size());
  encryptor.at_zero_vector = false;
  MoveTo(kDecrypting, before);
  at_start_ = before.at_start;
  last_direction_ = kDecrypting;
}

void CbcChain::Run(Direction direction, std::span<BYTE> data) {
  if (at_start_ || direction != last_direction_) MoveTo(direction, Where());
  Context& context = ContextFor(direction);
  Update(context.cipher.get(), data.data(), data.size());
  context.at_zero_vector = false;
  last_direction_ = direction;
  at_start_ = false;
}

void CbcChain::MoveTo(Direction direction, const Position& position) {
  Context& context = ContextFor(direction);
  if (position.at_start) {
    // A freshly keyed context already stands at the zero IV.
    if (!context.at_zero_vector) SetVector(context.cipher.get(), kZeroVector.data());
    context.at_zero_vector = true;
  } else {
    SetVector(context.cipher.get(), position.vector.data());
    context.at_zero_vector = false;
  }
}

CbcChain::Context& CbcChain::ContextFor(Direction direction) {
  Context& context = contexts_[direction];
  if (context.cipher == nullptr) {
    context.cipher =
        KeyedContext(cipher_, std::span<const BYTE>(key_.data(), key_size_), direction);
    context.at_zero_vector = true;
  }
  return context;
}

}  // namespace cryptoapi
