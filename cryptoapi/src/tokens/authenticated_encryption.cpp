/*
 * Seals and opens byte strings with AES-256-GCM, using one self-contained layout of nonce,
 * ciphertext and tag. Both directions set up their context through the same helper, which feeds in
 * the label before any data. Opening reports input that fails authentication as an empty result,
 * while other library failures throw.
 */
#include "tokens/authenticated_encryption.h"

#include <algorithm>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::size_t kMinimumSealedSize = kAeadNonceSize + kAeadTagSize;

// OpenSSL's update calls take an int length; a larger size is refused rather than narrowed to a
// wrong or negative value.
int Length(std::size_t size) {
  Require(size <= static_cast<std::size_t>(INT32_MAX), NTE_BAD_LEN);
  return static_cast<int>(size);
}

// A GCM context set up for `key` and `nonce`, encrypting or decrypting, with `label` taken in as
// authenticated data.
CipherContextPtr StartGcm(std::span<const BYTE> key, std::span<const BYTE> nonce,
                          std::span<const BYTE> label, bool encrypt) {
  Require(key.size() == kAeadKeySize && nonce.size() == kAeadNonceSize, NTE_BAD_KEY);
  const CipherPtr cipher(
      EVP_CIPHER_fetch(LibraryContext::Instance().get(), "AES-256-GCM", nullptr));
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  Require(cipher != nullptr && context != nullptr, NTE_FAIL);
  Require(EVP_CipherInit_ex2(context.get(), cipher.get(), key.data(), nonce.data(), encrypt ? 1 : 0,
                             nullptr) == 1,
          NTE_FAIL);
  int ignored = 0;
  // A null output pointer makes OpenSSL treat the input as authenticated data, not text to
  // encrypt. It has to come before the first data, and both sides must pass the same label or the
  // tag will not match.
  Require(label.empty() || EVP_CipherUpdate(context.get(), nullptr, &ignored, label.data(),
                                            Length(label.size())) == 1,
          NTE_FAIL);
  return context;
}

}  // namespace

std::vector<BYTE> AeadSeal(std::span<const BYTE> key, std::span<const BYTE> plain,
                           std::span<const BYTE> label) {
  // For 100 bytes of plaintext this is 128 bytes: the nonce at 0-11, the ciphertext at 12-111 and
  // the tag at 112-127. GCM adds no padding, so the ciphertext is as long as the plaintext.
  std::vector<BYTE> sealed(kAeadNonceSize + plain.size() + kAeadTagSize);
  // A view into the result, so the random bytes land in their final place. The nonce must be fresh
  // for each seal, because GCM loses its protection when one repeats under the same key.
  const std::span<BYTE> nonce = std::span(sealed).first(kAeadNonceSize);
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), nonce.data(), nonce.size(), 0) == 1,
          NTE_FAIL);
  const CipherContextPtr context = StartGcm(key, nonce, label, true);
  int written = 0;
  Require(plain.empty() || EVP_CipherUpdate(context.get(), sealed.data() + kAeadNonceSize, &written,
                                            plain.data(), Length(plain.size())) == 1,
          NTE_FAIL);
  int final_written = 0;
  // Writes no further bytes in GCM but completes the tag, which can be read only after this call.
  Require(EVP_CipherFinal_ex(context.get(), sealed.data() + kAeadNonceSize + written,
                             &final_written) == 1,
          NTE_FAIL);
  Require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kAeadTagSize,
                              sealed.data() + kAeadNonceSize + plain.size()) == 1,
          NTE_FAIL);
  return sealed;
}

std::optional<SecretBytes> AeadOpen(std::span<const BYTE> key, std::span<const BYTE> sealed,
                                    std::span<const BYTE> label) {
  // 27 bytes cannot hold a nonce and a tag; 28 are a valid seal of an empty plaintext. The test
  // also keeps the subtraction below from wrapping around.
  if (sealed.size() < kMinimumSealedSize) return std::nullopt;
  const std::span<const BYTE> nonce = sealed.first(kAeadNonceSize);
  const std::span<const BYTE> body =
      sealed.subspan(kAeadNonceSize, sealed.size() - kMinimumSealedSize);
  std::array<BYTE, kAeadTagSize> tag{};
  std::copy(sealed.end() - kAeadTagSize, sealed.end(), tag.begin());
  const CipherContextPtr context = StartGcm(key, nonce, label, false);
  SecretBytes plain(body.size());
  int written = 0;
  Require(body.empty() || EVP_CipherUpdate(context.get(), plain.span().data(), &written,
                                           body.data(), Length(body.size())) == 1,
          NTE_FAIL);
  // The expected tag must be set before the final call, which compares it. Until that succeeds,
  // the decrypted bytes are unverified and must not leave this function.
  Require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAeadTagSize, tag.data()) == 1,
          NTE_FAIL);
  int final_written = 0;
  if (EVP_CipherFinal_ex(context.get(), plain.span().data() + written, &final_written) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace cryptoapi
