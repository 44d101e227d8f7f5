/*
 * Runs a message through a CBC chain part by part, in place. A non-final part leaves the chain
 * where the next part continues; a successful final part handles the padding and restarts it for a
 * new message. Encrypt and Decrypt share this one chain, so the mutex keeps each call whole but
 * does not separate the parts of interleaved messages.
 */
#include "ciphers/symmetric_key.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <openssl/crypto.h>

#include "cryptoapi/error_codes.h"
#include "ciphers/pkcs5_padding.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// Called from the initializer list, so a wrong size is refused before chain_ is built and before
// the copy into the fixed-size key_.
std::span<const BYTE> Checked(std::span<const BYTE> key, const CipherAlgorithm& algorithm) {
  Require(key.size() == algorithm.key_bytes, NTE_BAD_DATA);
  return key;
}

}  // namespace

SymmetricKey::SymmetricKey(const CipherAlgorithm& algorithm, std::span<const BYTE> key,
                           bool exportable)
    : algorithm_(algorithm),
      exportable_(exportable),
      chain_(algorithm.cipher, Checked(key, algorithm)) {
  std::copy(key.begin(), key.end(), key_.begin());
}

SymmetricKey::~SymmetricKey() {
  // A plain fill of memory about to die could be optimized away.
  OPENSSL_cleanse(key_.data(), key_.size());
}

DWORD SymmetricKey::EncryptedLength(DWORD length, bool final) const {
  if (!final) {
    Require(length % algorithm_.block_bytes == 0, NTE_BAD_DATA);
    return length;
  }
  // In 64 bits, as 0xFFFFFFFF bytes in 8-byte blocks pad to 0x100000000, beyond a DWORD.
  const std::uint64_t padded = PaddedLength(length, algorithm_.block_bytes);
  Require(padded <= std::numeric_limits<DWORD>::max(), NTE_BAD_LEN);
  return static_cast<DWORD>(padded);
}

void SymmetricKey::Encrypt(bool final, std::span<BYTE> buffer, DWORD length) {
  const std::lock_guard lock(mutex_);
  const std::span<BYTE> blocks = buffer.first(EncryptedLength(length, final));
  // Empty for a non-final part, so nothing is written then.
  WritePadding(blocks.subspan(length));
  chain_.Encrypt(blocks);
  if (final) chain_.Restart();
}

DWORD SymmetricKey::Decrypt(bool final, std::span<BYTE> data) {
  const std::lock_guard lock(mutex_);
  Require(data.size() % algorithm_.block_bytes == 0, NTE_BAD_DATA);
  if (!final) {
    chain_.Decrypt(data);
    return static_cast<DWORD>(data.size());
  }
  // Zero bytes pass the whole-block check, but last() below needs a block.
  Require(!data.empty(), NTE_BAD_DATA);
  // Saved first, because the padding shows only after decryption has overwritten the data and
  // moved the chain.
  const CbcChain::Position before = chain_.Where();
  chain_.Decrypt(data);
  const std::optional<std::size_t> padding = PaddingLength(data.last(algorithm_.block_bytes));
  if (!padding.has_value()) {
    // A refused part changes nothing: neither the caller's data nor the chain.
    chain_.UndoDecrypt(before, data);
    throw PlatformError(NTE_BAD_DATA);
  }
  chain_.Restart();
  return static_cast<DWORD>(data.size() - *padding);
}

}  // namespace cryptoapi
