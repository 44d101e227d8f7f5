// A provider context acquired as CryptAcquireContextW acquires one, for the export itself and for
// the platform's own opens of a certificate's key (CryptAcquireCertificatePrivateKey and the
// message signers). They differ only in how a PKCS #11 token seen before is found still present.
#ifndef CRYPTOAPI_SRC_PROVIDERS_PROVIDER_ACQUISITION_H
#define CRYPTOAPI_SRC_PROVIDERS_PROVIDER_ACQUISITION_H

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

enum class TokenPresenceCheck {
  // The slot's token info must still name the token: a caller's own open, where a token taken
  // out is refused even by a module whose sessions outlive it.
  kTokenInfo,
  // The token's kept session answering is enough: the platform's open of a key that it signs with
  // at once, where the signature itself fails on a token that is gone, and where reading the
  // token info again would cost more than the signature's other work.
  kSession,
};

// The context's new handle; throws the code CryptAcquireContextW fails with.
[[nodiscard]] HCRYPTPROV AcquireProviderContext(LPCWSTR container, LPCWSTR provider, DWORD type,
                                                DWORD flags, TokenPresenceCheck check);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDERS_PROVIDER_ACQUISITION_H
