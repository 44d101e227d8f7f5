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
#include "openssl/openssl_owners.h"

namespace cryptoapi {

class CbcChain {
 public:
  // Where the chain stands: at its start, or after a ciphertext block.
  struct Position {
    bool at_start = true;
    std::array<BYTE, EVP_MAX_IV_LENGTH> vector{};
  };

  CbcChain(const EVP_CIPHER* cipher, std::span<const BYTE> key);
  ~CbcChain();
  CbcChain(const CbcChain&) = delete;
  CbcChain& operator=(const CbcChain&) = delete;

  // Run `data` (whole blocks) through the chain in place.
  void Encrypt(std::span<BYTE> data);
  void Decrypt(std::span<BYTE> data);

  [[nodiscard]] Position Where() const;
  // Undoes a Decrypt of `plaintext` that began at `before`: the data becomes the ciphertext again
  // and the chain stands where it stood.
  void UndoDecrypt(const Position& before, std::span<BYTE> plaintext);

  // Back to the all-zero IV.
  void Restart() noexcept { at_start_ = true; }

 private:
  enum Direction { kDecrypting = 0, kEncrypting = 1 };
  struct Context {
    CipherContextPtr cipher;
    bool at_zero_vector = true;  // not run since it was keyed or set to zeros
  };

  void Run(Direction direction, std::span<BYTE> data);
  void MoveTo(Direction direction, const Position& position);
  // The keyed context of a direction, made on its first use: most keys only ever go one way, and
  // a key schedule is a good part of a short message's cost.
  [[nodiscard]] Context& ContextFor(Direction direction);

  const EVP_CIPHER* const cipher_;
  const std::size_t block_size_;
  const std::size_t key_size_;
  std::array<BYTE, EVP_MAX_KEY_LENGTH> key_{};
  std::array<Context, 2> contexts_;  // by Direction
  Direction last_direction_ = kEncrypting;
  bool at_start_ = true;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CBC_CHAIN_H
