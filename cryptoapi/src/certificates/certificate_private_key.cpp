#include "certificates/certificate_private_key.h"

#include "certificates/certificate_key_location.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "providers/provider_acquisition.h"
#include "providers/provider_context.h"
#include "keys/user_key.h"

namespace cryptoapi {

namespace {

// The key provider info's flags that CryptAcquireContextW takes; the others (such as
// CERT_SET_KEY_CONTEXT_PROP_ID) are about the certificate's properties.
constexpr DWORD kProviderInfoAcquireFlags = CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

}  // namespace

AcquiredProvider::AcquiredProvider(const KeyProviderInfo& info, bool silent) {
  const DWORD flags = (info.flags & kProviderInfoAcquireFlags) | (silent ? CRYPT_SILENT : 0);
  // The key is used at once, and a token gone since its session was last asked fails it then.
  handle_ = AcquireProviderContext(info.container ? info.container->c_str() : nullptr,
                                   info.provider ? info.provider->c_str() : nullptr,
                                   info.provider_type, flags, TokenPresenceCheck::kSession);
}

AcquiredProvider::~AcquiredProvider() {
  if (handle_ != 0) CryptReleaseContext(handle_, 0);
}

std::shared_ptr<AsymmetricKey> UserKeyOf(HCRYPTPROV provider, DWORD spec) {
  std::shared_ptr<AsymmetricKey> key = UserKey(*LookUpHandle<ProviderContext>(provider), spec);
  Require(key != nullptr, NTE_NO_KEY);
  return key;
}

CertificateKey CertificatePrivateKey(const CertificateContext& context, bool silent) {
  const KeyProviderInfo info = LocateCertificateKey(context);
  // The key object outlives the provider handle: it keeps its container's place itself.
  const AcquiredProvider provider(info, silent);
  return {UserKeyOf(provider.get(), info.key_spec),
          LookUpHandle<ProviderContext>(provider.get())->pin_prompt()};
}

}  // namespace cryptoapi
