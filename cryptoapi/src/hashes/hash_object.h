// What a hash handle stands for: one digest in progress, then its finished value, on the provider
// context it was made on (whose container's keys sign it).
#ifndef CRYPTOAPI_SRC_HASH_OBJECT_H
#define CRYPTOAPI_SRC_HASH_OBJECT_H

#include <array>
#include <memory>
#include <mutex>
#include <span>

#include <openssl/evp.h>

#include "handles/handle_table.h"
#include "hashes/hash_algorithms.h"
#include "openssl/openssl_owners.h"
#include "providers/provider_context.h"

namespace cryptoapi {

class HashObject : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kHash;

  HashObject(const HashAlgorithm& algorithm, std::shared_ptr<ProviderContext> provider);

  [[nodiscard]] ALG_ID algorithm_id() const noexcept { return algorithm_.id; }
  [[nodiscard]] const EVP_MD* digest() const noexcept { return algorithm_.digest; }
  [[nodiscard]] DWORD size() const noexcept { return algorithm_.size; }
  // The context the hash was made on; the hash keeps it alive.
  [[nodiscard]] ProviderContext& provider() const noexcept { return *provider_; }

  // Fails with NTE_BAD_HASH_STATE once the value has been fetched.
  void Update(std::span<const BYTE> data);

  // The hash value. The first fetch finishes the digest; later ones give the same bytes. `last`,
  // when not empty, is hashed first, in the same step (NTE_BAD_HASH_STATE once finished).
  [[nodiscard]] std::span<const BYTE> Value(std::span<const BYTE> last = {});

 private:
  void UpdateLocked(std::span<const BYTE> data);  // under mutex_

  const HashAlgorithm algorithm_;
  const std::shared_ptr<ProviderContext> provider_;
  std::mutex mutex_;  // callers may share a handle between threads
  DigestContextPtr context_;
  bool finished_ = false;
  std::array<BYTE, EVP_MAX_MD_SIZE> value_{};
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_HASH_OBJECT_H
