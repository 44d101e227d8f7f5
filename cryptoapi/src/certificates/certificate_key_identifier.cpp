/*
 * Walks the decoded extensions for the first subject key identifier and unwraps its OCTET STRING,
 * or hashes the encoded public key when the walk finds none.
 */
#include "certificates/certificate_key_identifier.h"

#include <cstring>
#include <span>

#include <openssl/asn1.h>

#include "openssl/der_reader.h"
#include "keys/key_identifier.h"

namespace cryptoapi {

namespace {

constexpr char kSubjectKeyIdentifierOid[] = "2.5.29.14";  // szOID_SUBJECT_KEY_IDENTIFIER

}  // namespace

std::vector<BYTE> CertificateKeyIdentifier(const DecodedCertificate& certificate) {
  const CERT_INFO& info = certificate.info();
  for (DWORD i = 0; i < info.cExtension; ++i) {
    const CERT_EXTENSION& extension = info.rgExtension[i];
    if (std::strcmp(extension.pszObjId, kSubjectKeyIdentifierOid) != 0) continue;
    // SubjectKeyIdentifier ::= KeyIdentifier ::= OCTET STRING
    DerReader value(std::span(extension.Value.pbData, extension.Value.cbData));
    const DerElement identifier = value.Expect(V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
    // The OCTET STRING must fill the whole extension value; bytes left over fail here instead of
    // being dropped.
    value.ExpectEnd();
    return {identifier.content.begin(), identifier.content.end()};
  }
  // Reached only when no extension matched: one that is present but malformed throws above and
  // never falls back to the hash.
  const CRYPT_BIT_BLOB& key = info.SubjectPublicKeyInfo.PublicKey;
  const KeyIdentifier sha1 = KeyIdentifierOfEncodedKey(std::span(key.pbData, key.cbData));
  return {sha1.begin(), sha1.end()};
}

}  // namespace cryptoapi
