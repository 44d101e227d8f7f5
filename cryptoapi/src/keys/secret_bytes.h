// Bytes that hold private key material: allocated once at their final size (so no reallocation
// leaves a copy behind) and wiped with OPENSSL_cleanse before they are released.
#ifndef CRYPTOAPI_SRC_SECRET_BYTES_H
#define CRYPTOAPI_SRC_SECRET_BYTES_H

#include <span>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const BYTE> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // Takes over `bytes`, which must not have reallocated since the secret entered it.
  explicit SecretBytes(std::vector<BYTE>&& bytes) noexcept : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      Wipe();
      bytes_ = std::exchange(other.bytes_, {});
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { Wipe(); }

  [[nodiscard]] std::span<BYTE> span() noexcept { return bytes_; }
  [[nodiscard]] std::span<const BYTE> span() const noexcept { return bytes_; }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }

 private:
  void Wipe() noexcept {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }
  std::vector<BYTE> bytes_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SECRET_BYTES_H
