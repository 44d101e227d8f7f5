// RSA keys from their PKCS #1 DER forms (RFC 8017 appendix A.1): RSAPublicKey, as a certificate's
// SubjectPublicKeyInfo carries it, and RSAPrivateKey, as a PKCS #8 key of a PKCS #12 file carries
// it. The DER is walked field by field and the key built from its components (see rsa_key.h):
// OpenSSL's key decoders would cost a millisecond of set-up per key.
#ifndef CRYPTOAPI_SRC_RSA_KEY_DER_H
#define CRYPTOAPI_SRC_RSA_KEY_DER_H

#include <span>

#include "cryptoapi/windows_types.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }. Bytes that are no such
// DER fail with CRYPT_E_ASN1_BADTAG, CRYPT_E_ASN1_EOD or CRYPT_E_ASN1_CORRUPT; a zero or negative
// number, or a public exponent wider than the platform's 32 bits, with NTE_BAD_DATA.
[[nodiscard]] PkeyPtr ReadRsaPublicKey(std::span<const BYTE> der);

// RSAPrivateKey ::= SEQUENCE { version 0, modulus, publicExponent, privateExponent, prime1,
// prime2, exponent1, exponent2, coefficient }. Fails as ReadRsaPublicKey does; another version
// (more than two primes) fails with NTE_BAD_DATA. The component bytes are wiped after use.
[[nodiscard]] PkeyPtr ReadRsaPrivateKey(std::span<const BYTE> der);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RSA_KEY_DER_H
