// CryptAcquireCertificatePrivateKey: a provider context of the container that holds a
// certificate's private key (certificate_key_location.h), acquired as its key provider info says.
#include <memory>

#include "certificates/certificate_key_location.h"
#include "certificates/certificate_private_key.h"
#include "certificates/context_registry.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// CRYPT_ACQUIRE_USE_PROV_INFO_FLAG lets the key provider info decide about caching; nothing is
// ever cached here, so it changes nothing. CRYPT_ACQUIRE_CACHE_FLAG (a handle kept on the context,
// which the caller must not release) and the flags of CNG keys and of windows are not served.
constexpr DWORD kServedAcquireFlags =
    CRYPT_ACQUIRE_USE_PROV_INFO_FLAG | CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_SILENT_FLAG;

// The identifier of the public key of the container's key `spec`.
KeyIdentifier IdentifierOfUserKey(HCRYPTPROV provider, DWORD spec) {
  return KeyIdentifierOfKey(UserKeyOf(provider, spec)->key());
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
