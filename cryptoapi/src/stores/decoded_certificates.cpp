#include "stores/decoded_certificates.h"

namespace cryptoapi {

std::shared_ptr<const DecodedCertificate> DecodedCertificates::Get(const SharedBytes& der) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = decoded_.find(der.bytes.data());
    if (found != decoded_.end()) return found->second;
  }
  // Decoded outside the lock, so that walks of other threads go on; a twin decoded meanwhile
  // wins, and both are the same certificate.
  auto decoded = std::make_shared<const DecodedCertificate>(der);
  const std::lock_guard lock(mutex_);
  return decoded_.try_emplace(der.bytes.data(), std::move(decoded)).first->second;
}

void DecodedCertificates::Keep(std::shared_ptr<const DecodedCertificate> certificate) {
  const BYTE* where = certificate->der().data();
  const std::lock_guard lock(mutex_);
  decoded_.try_emplace(where, std::move(certificate));
}

void DecodedCertificates::Forget(const BYTE* where) noexcept {
  std::shared_ptr<const DecodedCertificate> forgotten;  // destroyed after the lock is let go
  const std::lock_guard lock(mutex_);
  const auto found = decoded_.find(where);
  if (found == decoded_.end()) return;
  forgotten = std::move(found->second);
  decoded_.erase(found);
}

}  // namespace cryptoapi
