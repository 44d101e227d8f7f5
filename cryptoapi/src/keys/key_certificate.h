// The certificate a caller sets on a key with KP_CERTIFICATE. The call carries no length, so the
// length is read from the DER header, one byte at a time, before more is read.
#ifndef CRYPTOAPI_SRC_KEY_CERTIFICATE_H
#define CRYPTOAPI_SRC_KEY_CERTIFICATE_H

#include <vector>

#include <openssl/evp.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// The largest certificate a key takes.
inline constexpr DWORD kMaxKeyCertificateSize = 64 * 1024;

// A copy of the DER certificate at `der`, which must be an X.509 certificate of `key`'s public
// key. A header that is not a SEQUENCE of at most kMaxKeyCertificateSize bytes, a certificate that
// does not decode, or one of another key fails with NTE_BAD_DATA.
[[nodiscard]] std::vector<BYTE> ReadKeyCertificate(const BYTE* der, const EVP_PKEY* key);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_KEY_CERTIFICATE_H
