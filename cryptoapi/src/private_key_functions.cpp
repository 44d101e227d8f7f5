// CryptAcquireCertificatePrivateKey: a provider context of the container that holds a
// certificate's private key (certificate_key_location.h), acquired as its key provider info says.
#include <optional>
#include <string>
#include <utility>

#include "certificate_key_location.h"
#include "context_registry.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "platform_error.h"
#include "asymmetric_key.h"
#include "process_handles.h"

namespace cryptoapi {

namespace {

// CRYPT_ACQUIRE_USE_PROV_INFO_FLAG lets the key provider info decide about caching; nothing is
// ever cached here, so it changes nothing. CRYPT_ACQUIRE_CACHE_FLAG (a handle kept on the context,
// which the caller must not release) and the flags of CNG keys and of windows are not served.
constexpr DWORD kServedAcquireFlags =
    CRYPT_ACQUIRE_USE_PROV_INFO_FLAG | CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_SILENT_FLAG;
// The key provider info's flags that CryptAcquireContextW takes; the others (such as
// CERT_SET_KEY_CONTEXT_PROP_ID) are about the certificate's properties.
constexpr DWORD kProviderInfoAcquireFlags = CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

// A provider handle released on every path unless handed on.
class AcquiredProvider {
 public:
  explicit AcquiredProvider(const KeyProviderInfo& info, bool silent) {
    const DWORD flags = (info.flags & kProviderInfoAcquireFlags) | (silent ? CRYPT_SILENT : 0);
    if (!CryptAcquireContextW(&handle_, info.container ? info.container->c_str() : nullptr,
                              info.provider ? info.provider->c_str() : nullptr, info.provider_type,
                              flags)) {
      throw PlatformError(GetLastError());
    }
  }
  AcquiredProvider(const AcquiredProvider&) = delete;
  AcquiredProvider& operator=(const AcquiredProvider&) = delete;
  ~AcquiredProvider() {
    if (handle_ != 0) CryptReleaseContext(handle_, 0);
  }

  [[nodiscard]] HCRYPTPROV get() const noexcept { return handle_; }
  [[nodiscard]] HCRYPTPROV release() noexcept { return std::exchange(handle_, 0); }

 private:
  HCRYPTPROV handle_ = 0;
};

// The identifier of the public key of the container's key `spec`.
KeyIdentifier IdentifierOfUserKey(HCRYPTPROV provider, DWORD spec) {
  HCRYPTKEY handle = 0;
  if (!CryptGetUserKey(provider, spec, &handle)) throw PlatformError(GetLastError());
  const std::shared_ptr<AsymmetricKey> key = LookUpHandle<AsymmetricKey>(handle);
  CryptDestroyKey(handle);
  return KeyIdentifierOfKey(key->key());
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags,
                                                            void* pvParameters,
                                                            HCRYPTPROV* phCryptProvOrNCryptKey,
                                                            DWORD* pdwKeySpec,
                                                            BOOL* pfCallerFreeProvOrNCryptKey) {
  return RunEntryPoint([&] {
    const std::shared_ptr<CertificateContext> context = LookUpContext(pCert);
    Require(phCryptProvOrNCryptKey != nullptr && pvParameters == nullptr, E_INVALIDARG);
    Require((dwFlags & ~kServedAcquireFlags) == 0, NTE_BAD_FLAGS);
    const KeyProviderInfo info = LocateCertificateKey(*context);
    AcquiredProvider provider(info, (dwFlags & CRYPT_ACQUIRE_SILENT_FLAG) != 0);
    if ((dwFlags & CRYPT_ACQUIRE_COMPARE_KEY_FLAG) != 0) {
      Require(IdentifierOfUserKey(provider.get(), info.key_spec) ==
                  PublicKeyIdentifierOf(*context->certificate()),
              NTE_BAD_PUBLIC_KEY);
    }
    *phCryptProvOrNCryptKey = provider.release();
    if (pdwKeySpec != nullptr) *pdwKeySpec = info.key_spec;
    // Nothing is cached on the context: the handle is always the caller's.
    if (pfCallerFreeProvOrNCryptKey != nullptr) *pfCallerFreeProvOrNCryptKey = TRUE;
  });
}

}  // extern "C"
