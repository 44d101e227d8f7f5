// A PKCS #12 file (PFX, RFC 7292) opened with its password: its certificates in the order of the
// file's certificate bags, each with the RSA key pair that belongs to it. A key belongs to the
// certificate whose bag has the same localKeyId attribute, else to the first certificate with
// its public key. Read in the library context, so that both the files of today (PBES2 with
// PBKDF2 and AES, HMAC-SHA-256) and legacy ones (3DES and RC2 under the PKCS #12 KDF, HMAC-SHA-1)
// open. The KDF iterations dominate the cost; the file is read once.
#ifndef CRYPTOAPI_SRC_PKCS12_FILE_H
#define CRYPTOAPI_SRC_PKCS12_FILE_H

#include <memory>
#include <span>
#include <vector>

#include "certificates/certificate_decoder.h"
#include "cryptoapi/windows_types.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

struct Pkcs12Certificate {
  std::shared_ptr<const DecodedCertificate> certificate;
  PkeyPtr key;  // null when the file holds no key for the certificate
};

// The certificates of `file`, opened with `password` (UTF-16, null allowed). A null or empty
// password tries both forms PKCS #12 knows for "no password": the absent one and the empty
// string. Throws PlatformError: ERROR_INVALID_PASSWORD when the password does not open the file
// (its MAC, or without a MAC its encrypted parts); CRYPT_E_ASN1_EOD for truncated bytes,
// CRYPT_E_ASN1_BADTAG for bytes of another kind, CRYPT_E_BAD_ENCODE for DER that is no PFX, that
// asks for more than QLSIGN_PFX_MAX_ITERATIONS iterations of a derivation, or
// whose structure does not decode; the DER reader's codes (and NTE_BAD_DATA for numbers RSA
// refuses) for a certificate or key inside that does not decode; NTE_BAD_ALGID for a file with
// a private key other than RSA, which the providers cannot hold. BER files (indefinite lengths,
// as NSS writes them) open as DER ones do.
[[nodiscard]] std::vector<Pkcs12Certificate> ReadPkcs12(std::span<const BYTE> file,
                                                        LPCWSTR password);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS12_FILE_H
