/*
 * Runs one OpenSSL digest from its start to its finished value. Update and Value share the context
 * and the finished flag under one mutex. Once the flag is set, more input is refused and Value
 * returns the stored bytes.
 */
#include "hashes/hash_object.h"

#include <new>
#include <utility>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

HashObject::HashObject(const HashAlgorithm& algorithm, std::shared_ptr<ProviderContext> provider)
    : algorithm_(algorithm), provider_(std::move(provider)), context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  Require(EVP_DigestInit_ex2(context_.get(), algorithm_.digest, nullptr) == 1, NTE_FAIL);
}

void HashObject::Update(std::span<const BYTE> data) {
  const std::lock_guard lock(mutex_);
  UpdateLocked(data);
}

void HashObject::UpdateLocked(std::span<const BYTE> data) {
  Require(!finished_, NTE_BAD_HASH_STATE);
  Require(EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1, NTE_FAIL);
}

std::span<const BYTE> HashObject::Value(std::span<const BYTE> last) {
  const std::lock_guard lock(mutex_);
  // An empty `last` has to skip the update, which would otherwise refuse a second fetch of a
  // finished value.
  if (!last.empty()) UpdateLocked(last);
  if (!finished_) {
    Require(EVP_DigestFinal_ex(context_.get(), value_.data(), nullptr) == 1, NTE_FAIL);
    finished_ = true;
  }
  // Stable from here on: the value is written once, under the lock.
  return std::span<const BYTE>(value_).first(algorithm_.size);
}

}  // namespace cryptoapi
