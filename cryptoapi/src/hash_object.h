// What a hash handle stands for: one digest in progress, then its finished value.
#ifndef CRYPTOAPI_SRC_HASH_OBJECT_H
#define CRYPTOAPI_SRC_HASH_OBJECT_H

#include <array>
#include <mutex>
#include <span>

#include <openssl/evp.h>

#include "handle_table.h"
#include "hash_algorithms.h"
#include "openssl_owners.h"

namespace cryptoapi {

class HashObject : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kHash;

  explicit HashObject(const HashAlgorithm& algorithm);

  [[nodiscard]] ALG_ID algorithm_id() const noexcept { return algorithm_.id; }
  [[nodiscard]] DWORD size() const noexcept { return algorithm_.size; }

  // Fails with NTE_BAD_HASH_STATE once the value has been fetched.
  void Update(std::span<const BYTE> data);

  // The hash value. The first fetch finishes the digest; later ones give the same bytes.
  [[nodiscard]] std::span<const BYTE> Value();

 private:
  const HashAlgorithm algorithm_;
  std::mutex mutex_;  // callers may share a handle between threads
  DigestContextPtr context_;
  bool finished_ = false;
  std::array<BYTE, EVP_MAX_MD_SIZE> value_{};
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_HASH_OBJECT_H
