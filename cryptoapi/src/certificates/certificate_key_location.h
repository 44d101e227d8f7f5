// Where the private key of a certificate lives, as CryptAcquireCertificatePrivateKey looks for
// it: the context's CERT_KEY_PROV_INFO_PROP_ID; for a context without it (one made from bare DER
// bytes, say) the key provider info of the first personal-store ("MY") certificate with the same
// public key, else a provider's container whose key has that public key, found through the key
// identifier (key_identifier.h).
#ifndef CRYPTOAPI_SRC_CERTIFICATE_KEY_LOCATION_H
#define CRYPTOAPI_SRC_CERTIFICATE_KEY_LOCATION_H

#include "certificates/certificate_context.h"
#include "keys/key_identifier.h"
#include "certificates/key_provider_info.h"

namespace cryptoapi {

// CRYPT_E_NO_KEY_PROPERTY when no key is found.
[[nodiscard]] KeyProviderInfo LocateCertificateKey(const CertificateContext& context);

// The identifier of the certificate's public key: the SHA-1 of its BIT STRING's contents.
[[nodiscard]] KeyIdentifier PublicKeyIdentifierOf(const DecodedCertificate& certificate);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_KEY_LOCATION_H
