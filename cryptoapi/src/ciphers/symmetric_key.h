// What a key handle stands for: a DES or AES-128 key in CBC mode with PKCS #5 padding and the
// all-zero IV, the defaults of the platform's block-cipher keys. The key bytes are wiped when the
// key goes.
#ifndef CRYPTOAPI_SRC_SYMMETRIC_KEY_H
#define CRYPTOAPI_SRC_SYMMETRIC_KEY_H

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "ciphers/cbc_chain.h"
#include "ciphers/cipher_algorithms.h"
#include "handles/handle_table.h"

namespace cryptoapi {

class SymmetricKey : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kKey;

  // `key` holds exactly algorithm.key_bytes bytes.
  SymmetricKey(const CipherAlgorithm& algorithm, std::span<const BYTE> key, bool exportable);
  ~SymmetricKey() override;
  SymmetricKey(const SymmetricKey&) = delete;
  SymmetricKey& operator=(const SymmetricKey&) = delete;

  [[nodiscard]] const CipherAlgorithm& algorithm() const noexcept { return algorithm_; }
  [[nodiscard]] bool exportable() const noexcept { return exportable_; }
  [[nodiscard]] std::span<const BYTE> key_bytes() const noexcept {
    return std::span<const BYTE>(key_).first(algorithm_.key_bytes);
  }

  // The ciphertext length of `length` bytes: padded to whole blocks when final. A non-final part
  // must be whole blocks (NTE_BAD_DATA); a result beyond 32 bits fails with NTE_BAD_LEN.
  [[nodiscard]] DWORD EncryptedLength(DWORD length, bool final) const;

  // Encrypts the first `length` bytes of `buffer` in place; `buffer` has room for
  // EncryptedLength(length, final) bytes. A final part ends the chain.
  void Encrypt(bool final, std::span<BYTE> buffer, DWORD length);

  // Decrypts `data` in place and returns the plaintext length. A final part is checked and
  // stripped of its padding and ends the chain. On failure (NTE_BAD_DATA) `data` is untouched.
  [[nodiscard]] DWORD Decrypt(bool final, std::span<BYTE> data);

 private:
  const CipherAlgorithm algorithm_;
  const bool exportable_;
  std::array<BYTE, CipherAlgorithm::kMaxKeyBytes> key_{};
  std::mutex mutex_;  // callers may share a key between threads
  CbcChain chain_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SYMMETRIC_KEY_H
