// A key of a provider context's container by its key spec, as CryptGetUserKey hands it out and
// CryptSignHashW signs with it.
#ifndef CRYPTOAPI_SRC_USER_KEY_H
#define CRYPTOAPI_SRC_USER_KEY_H

#include <memory>

#include "keys/asymmetric_key.h"
#include "cryptoapi/windows_types.h"
#include "providers/provider_context.h"

namespace cryptoapi {

// The container's key of `spec` (AT_KEYEXCHANGE or AT_SIGNATURE), or null when it has none: also
// for another spec and for a verification context. Callers probe for a key spec that is missing
// as often as for one that is there (the signature key first, then the exchange key), so a
// missing key is a result here, not an exception.
[[nodiscard]] std::shared_ptr<AsymmetricKey> UserKey(ProviderContext& provider, DWORD spec);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_USER_KEY_H
