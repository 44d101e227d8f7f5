// A walk over a store's certificates in store order. Each step hands the previous context back to
// the platform, which releases it; the context in hand when the walk stops early is released by
// the walk.
#ifndef QLSIGN_PLATFORM_CERTIFICATE_WALK_H
#define QLSIGN_PLATFORM_CERTIFICATE_WALK_H

#include "platform/platform.h"

namespace qlsign::platform {

class CertificateWalk {
 public:
  enum class Step {
    kEnumerate,  // CertEnumCertificatesInStore
    kFindAny,    // CertFindCertificateInStore with CERT_FIND_ANY
  };

  CertificateWalk(HCERTSTORE store, Step step) noexcept : store_(store), step_(step) {}
  CertificateWalk(const CertificateWalk&) = delete;
  CertificateWalk& operator=(const CertificateWalk&) = delete;
  ~CertificateWalk();

  // Moves to the next certificate; false at the end of the store.
  [[nodiscard]] bool Next() noexcept;
  [[nodiscard]] PCCERT_CONTEXT current() const noexcept { return current_; }

 private:
  HCERTSTORE store_;
  Step step_;
  PCCERT_CONTEXT current_ = nullptr;
};

// The current user's personal store, by its platform name.
inline constexpr WCHAR kPersonalStoreName[] = {'M', 'Y', 0};

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_CERTIFICATE_WALK_H
