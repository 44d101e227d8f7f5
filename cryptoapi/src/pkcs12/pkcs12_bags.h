// The walk through a PKCS #12 file (PFX, RFC 7292) opened with its password: its certificate
// bags and its private keys, in the order of the file, nested safe contents included. Read in
// the library context, so that both the files of today (PBES2 with PBKDF2 and AES, HMAC-SHA-256)
// and legacy ones (3DES and RC2 under the PKCS #12 KDF, HMAC-SHA-1) open. Every derivation's
// iteration count is checked against QLSIGN_PFX_MAX_ITERATIONS before it runs.
#ifndef CRYPTOAPI_SRC_PKCS12_BAGS_H
#define CRYPTOAPI_SRC_PKCS12_BAGS_H

#include <span>

#include <openssl/pkcs12.h>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// What the walk hands over. A shrouded key arrives decrypted; both kinds of key bag arrive with
// their bag, whose attributes (localKeyId) tie the key to its certificate.
class Pkcs12BagVisitor {
 public:
  virtual void Certificate(const PKCS12_SAFEBAG& bag) = 0;
  virtual void Key(const PKCS12_SAFEBAG& bag, const PKCS8_PRIV_KEY_INFO& key) = 0;

 protected:
  ~Pkcs12BagVisitor() = default;
};

// Opens `file` with `password` (UTF-16, null allowed) and hands its certificate and key bags to
// `visitor`. A null or empty password tries both forms PKCS #12 knows for "no password": the
// absent one and the empty string. Throws PlatformError: ERROR_INVALID_PASSWORD when the
// password does not open the file (its MAC, or without a MAC its encrypted parts);
// CRYPT_E_ASN1_EOD for truncated bytes, CRYPT_E_ASN1_BADTAG for bytes of another kind,
// CRYPT_E_BAD_ENCODE for DER that is no PFX, that asks for more than QLSIGN_PFX_MAX_ITERATIONS
// iterations of a derivation, or whose structure does not decode; what the visitor throws. BER
// files (indefinite lengths, as NSS writes them) open as DER ones do.
void VisitPkcs12Bags(std::span<const BYTE> file, LPCWSTR password, Pkcs12BagVisitor& visitor);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS12_BAGS_H
