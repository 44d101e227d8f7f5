// The CBC chain of one key: it goes on across non-final calls, in either direction, and starts
// again from the all-zero IV after a final call, as the platform's keys do. Whole blocks only;
// padding is the caller's business.
#ifndef CRYPTOAPI_SRC_CBC_CHAIN_H
#define CRYPTOAPI_SRC_CBC_CHAIN_H

#include <array>
#include <cstddef>
#include <span>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"
#include "openssl_owners.h"

namespace cryptoapi {

class CbcChain {
 public:
  CbcChain(const EVP_CIPHER* cipher, std::span<const BYTE> key);
  ~CbcChain();
  CbcChain(const CbcChain&) = delete;
  CbcChain& operator=(const CbcChain&) = delete;

  // Run `data` (whole blocks) through the chain in place.
  void Encrypt(std::span<BYTE> data);
  void Decrypt(std::span<BYTE> data);

  // The plaintext block that decrypting `ciphertext` (whole blocks, at least one) would end with,
  // written to `block`; the chain stays where it was.
  void PeekLastPlaintextBlock(std::span<const BYTE> ciphertext, std::span<BYTE> block);

  // Back to the all-zero IV.
  void Restart() noexcept { fresh_ = true; }

 private:
  using Vector = std::array<BYTE, EVP_MAX_IV_LENGTH>;
  enum Direction { kDecrypting = 0, kEncrypting = 1 };

  void Run(Direction direction, std::span<BYTE> data);
  // The vector the next block chains from: zeros, or the last ciphertext block seen.
  [[nodiscard]] Vector ChainVector() const;
  // The keyed context of a direction, made on its first use: most keys only ever go one way, and
  // a key schedule is a good part of a short message's cost.
  [[nodiscard]] EVP_CIPHER_CTX* Context(Direction direction);
  [[nodiscard]] EVP_CIPHER_CTX* ExistingContext(Direction direction) const noexcept {
    return direction == kEncrypting ? encryptor_.get() : decryptor_.get();
  }

  const EVP_CIPHER* const cipher_;
  const std::size_t block_size_;
  std::array<BYTE, EVP_MAX_KEY_LENGTH> key_{};
  // One keyed context per direction, so switching direction costs no key schedule.
  CipherContextPtr encryptor_;
  CipherContextPtr decryptor_;
  Direction last_direction_ = kEncrypting;
  bool fresh_ = true;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CBC_CHAIN_H
