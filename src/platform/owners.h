// One owner per platform handle kind. Integer handles use 0 and pointer handles null as "empty". An
// owner releases its handle once, on scope exit, whatever path the call takes.
#ifndef QLSIGN_PLATFORM_OWNERS_H
#define QLSIGN_PLATFORM_OWNERS_H

#include <cassert>
#include <utility>

#include "platform/platform.h"

namespace qlsign::platform {

template <class Handle, void (*Release)(Handle) noexcept>
class ScopedHandle {
 public:
  ScopedHandle() noexcept = default;
  explicit ScopedHandle(Handle handle) noexcept : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != 0; }
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) noexcept {
    if (Handle old = std::exchange(handle_, handle); old != 0) Release(old);
  }

 private:
  Handle handle_{};
};

// A release that the platform refuses means a handle released twice, never owned, or released
// out of order: a fault of ours, caught in debug builds. Release builds carry on, as the platform
// does, with nothing to undo.
inline void CheckReleased([[maybe_unused]] BOOL released) noexcept {
  assert(released != FALSE);
}

inline void ReleaseProvider(HCRYPTPROV provider) noexcept {
  CheckReleased(CryptReleaseContext(provider, 0));
}
inline void DestroyHash(HCRYPTHASH hash) noexcept {
  CheckReleased(CryptDestroyHash(hash));
}
inline void DestroyKey(HCRYPTKEY key) noexcept {
  CheckReleased(CryptDestroyKey(key));
}

// Without the force flag the store may report its contexts still open (CRYPT_E_PENDING_CLOSE):
// they keep it alive until they are freed, which is no fault.
inline void CloseStore(HCERTSTORE store) noexcept {
  CheckReleased(CertCloseStore(store, 0) != FALSE ||
                GetLastError() == static_cast<DWORD>(CRYPT_E_PENDING_CLOSE));
}
inline void ForceCloseStore(HCERTSTORE store) noexcept {
  CheckReleased(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
}
inline void FreeCertificate(PCCERT_CONTEXT certificate) noexcept {
  CheckReleased(CertFreeCertificateContext(certificate));
}

inline void ReleaseLibrary(HMODULE module) noexcept {
  CheckReleased(FreeLibrary(module));
}

using ScopedHCRYPTPROV = ScopedHandle<HCRYPTPROV, &ReleaseProvider>;
using ScopedHCRYPTHASH = ScopedHandle<HCRYPTHASH, &DestroyHash>;
using ScopedHCRYPTKEY = ScopedHandle<HCRYPTKEY, &DestroyKey>;
// Stores close in one of two ways: leaving open contexts alive, or releasing them too.
using ScopedHCERTSTORE = ScopedHandle<HCERTSTORE, &CloseStore>;
using ScopedForceClosedHCERTSTORE = ScopedHandle<HCERTSTORE, &ForceCloseStore>;
using ScopedPCCERT_CONTEXT = ScopedHandle<PCCERT_CONTEXT, &FreeCertificate>;
using ScopedHMODULE = ScopedHandle<HMODULE, &ReleaseLibrary>;

// The provider handle of a certificate's private key (CryptAcquireCertificatePrivateKey): the
// platform says whether the caller releases it; a handle it keeps is never released here.
class ScopedCertificateKeyProvider {
 public:
  ScopedCertificateKeyProvider() noexcept = default;
  ScopedCertificateKeyProvider(const ScopedCertificateKeyProvider&) = delete;
  ScopedCertificateKeyProvider& operator=(const ScopedCertificateKeyProvider&) = delete;
  ~ScopedCertificateKeyProvider() {
    if (callerFree_ != FALSE && provider_ != 0) ReleaseProvider(provider_);
  }

  // What a successful call gave; to be taken once.
  void Take(HCRYPTPROV provider, DWORD keySpec, BOOL callerFree) noexcept {
    provider_ = provider;
    keySpec_ = keySpec;
    callerFree_ = callerFree;
  }

  [[nodiscard]] HCRYPTPROV get() const noexcept { return provider_; }
  [[nodiscard]] DWORD keySpec() const noexcept { return keySpec_; }

 private:
  HCRYPTPROV provider_ = 0;
  DWORD keySpec_ = 0;
  BOOL callerFree_ = FALSE;
};

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_OWNERS_H
