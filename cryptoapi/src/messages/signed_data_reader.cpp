/*
 * Walks the nested elements of a signed message in their fixed order and hands out spans of its
 * bytes. ReadSignedData splits the message into content, certificates and SignerInfos;
 * ReadSignerInfo then opens one of these, and MessageDigestAttribute searches the attributes it
 * found. IssuerAndSerialNumberOf takes from a certificate the same pair that a SignerInfo names,
 * so that the two can be compared. Nothing here owns memory, so the message must outlive every
 * span taken from it.
 */
#include "messages/signed_data_reader.h"

#include <algorithm>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/message_services.h"
#include "openssl/der_reader.h"
#include "messages/message_algorithms.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr int kUniversal = V_ASN1_UNIVERSAL;
constexpr int kContext = V_ASN1_CONTEXT_SPECIFIC;
// A context-specific tag number has meaning only inside its own SEQUENCE, which is why 0 and 1
// recur below.
constexpr int kExplicitContentTag = 0;
constexpr int kCertificatesTag = 0;
constexpr int kCrlsTag = 1;
constexpr int kAuthenticatedAttributesTag = 0;
constexpr int kUnauthenticatedAttributesTag = 1;
constexpr int kCertificateVersionTag = 0;

// The content octets of the next element, an OBJECT IDENTIFIER.
std::span<const BYTE> NextObjectId(DerReader& reader) {
  return reader.Expect(V_ASN1_OBJECT, kUniversal).content;
}

// An AlgorithmIdentifier's identifier; its parameters are not needed by the algorithms served.
std::span<const BYTE> AlgorithmObjectId(DerReader& reader) {
  DerReader algorithm(reader.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  return NextObjectId(algorithm);
}

// A signer's signature algorithm: its identifier, or nothing when the AlgorithmIdentifier is
// empty (other programs leave it out; the key's own algorithm is meant then).
std::span<const BYTE> SignatureAlgorithmObjectId(DerReader& reader) {
  DerReader algorithm(reader.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  // An identifier encoded as 30 00 ends here with an empty span, while one with content must start
  // with an OBJECT IDENTIFIER.
  if (algorithm.AtEnd()) return {};
  return NextObjectId(algorithm);
}

// The elements of a SET OF, SEQUENCE OF or of their implicitly tagged forms.
std::vector<std::span<const BYTE>> Elements(std::span<const BYTE> content, int tag) {
  // Each span keeps its tag and length, so that it can be read again as an element of its own.
  // Empty content gives an empty list, and an element with another tag fails the whole list.
  std::vector<std::span<const BYTE>> elements;
  DerReader reader(content);
  while (!reader.AtEnd()) elements.push_back(reader.Expect(tag, kUniversal).whole);
  return elements;
}

// The encapsulated content: the data, or nothing when the message leaves it out.
std::optional<std::span<const BYTE>> ReadContent(std::span<const BYTE> content_info) {
  DerReader reader(content_info);
  Require(IsObject(NextObjectId(reader), NID_pkcs7_data), CRYPT_E_UNEXPECTED_MSG_TYPE);
  const std::optional<DerElement> wrapped = reader.NextIf(kExplicitContentTag, kContext);
  // Checked before the content is reported as left out, so that an unexpected element in its place
  // is an error and not taken for a detached message.
  reader.ExpectEnd();
  if (!wrapped) return std::nullopt;
  DerReader inner(wrapped->content);
  // The wrapper's octets 04 02 68 69, for example, give the two data octets 68 69.
  const std::span<const BYTE> data = inner.Expect(V_ASN1_OCTET_STRING, kUniversal).content;
  inner.ExpectEnd();
  return data;
}

}  // namespace

bool operator==(const IssuerAndSerialNumber& a, const IssuerAndSerialNumber& b) {
  // The encodings are compared octet for octet, so equal names encoded with different string types
  // do not match.
  return std::ranges::equal(a.issuer, b.issuer) && std::ranges::equal(a.serial, b.serial);
}

SignedDataParts ReadSignedData(std::span<const BYTE> message) {
  DerReader outer(message);
  DerReader content_info(outer.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  Require(IsObject(NextObjectId(content_info), NID_pkcs7_signed), CRYPT_E_UNEXPECTED_MSG_TYPE);
  DerReader explicit_content(content_info.Expect(kExplicitContentTag, kContext).content);
  content_info.ExpectEnd();
  DerReader signed_data(explicit_content.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  explicit_content.ExpectEnd();

  // The version must be present, but its value is not looked at.
  signed_data.Expect(V_ASN1_INTEGER, kUniversal);  // version
  signed_data.Expect(V_ASN1_SET, kUniversal);      // digestAlgorithms, named again by each signer
  SignedDataParts parts;
  parts.content = ReadContent(signed_data.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  // Without this field the list stays empty, and VerifyMessage then finds no certificate for the
  // signer.
  if (const std::optional<DerElement> certificates =
          signed_data.NextIf(kCertificatesTag, kContext)) {
    parts.certificates = Elements(certificates->content, V_ASN1_SEQUENCE);
  }
  // Revocation lists are optional and unused, but must be stepped over to reach the SignerInfos.
  signed_data.NextIf(kCrlsTag, kContext);
  // The SET is required but may be empty; VerifyMessage then answers CRYPT_E_NO_SIGNER for every
  // index.
  parts.signer_infos =
      Elements(signed_data.Expect(V_ASN1_SET, kUniversal).content, V_ASN1_SEQUENCE);
  signed_data.ExpectEnd();
  return parts;
}

SignerInfoParts ReadSignerInfo(std::span<const BYTE> signer_info) {
  DerReader outer(signer_info);
  DerReader reader(outer.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  reader.Expect(V_ASN1_INTEGER, kUniversal);  // version
  SignerInfoParts parts;
  DerReader identity(reader.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  // Kept with their headers, as IssuerAndSerialNumberOf keeps them, since the two forms are
  // compared directly.
  parts.signer.issuer = identity.Expect(V_ASN1_SEQUENCE, kUniversal).whole;
  parts.signer.serial = identity.Expect(V_ASN1_INTEGER, kUniversal).whole;
  identity.ExpectEnd();
  parts.digest_algorithm = AlgorithmObjectId(reader);
  if (const std::optional<DerElement> attributes =
          reader.NextIf(kAuthenticatedAttributesTag, kContext)) {
    // The header is kept because SignedDigest replaces the tag octet and digests the length with
    // the rest, and MessageDigestAttribute expects the [0] tag.
    parts.authenticated_attributes = attributes->whole;
  }
  parts.signature_algorithm = SignatureAlgorithmObjectId(reader);
  parts.signature = reader.Expect(V_ASN1_OCTET_STRING, kUniversal).content;
  // These attributes are stepped over: the signature does not cover them and no result depends on
  // them.
  reader.NextIf(kUnauthenticatedAttributesTag, kContext);
  reader.ExpectEnd();
  return parts;
}

std::span<const BYTE> MessageDigestAttribute(std::span<const BYTE> authenticated_attributes) {
  DerReader outer(authenticated_attributes);
  DerReader attributes(outer.Expect(kAuthenticatedAttributesTag, kContext).content);
  // The first messageDigest decides the result; attributes of other types are passed over without
  // reading their values.
  while (!attributes.AtEnd()) {
    DerReader attribute(attributes.Expect(V_ASN1_SEQUENCE, kUniversal).content);
    if (!IsObject(NextObjectId(attribute), NID_pkcs9_messageDigest)) continue;
    DerReader values(attribute.Expect(V_ASN1_SET, kUniversal).content);
    const std::span<const BYTE> digest = values.Expect(V_ASN1_OCTET_STRING, kUniversal).content;
    // The attribute must hold exactly one value, so a second digest in the SET is an error.
    values.ExpectEnd();
    return digest;
  }
  throw PlatformError(CRYPT_E_AUTH_ATTR_MISSING);
}

IssuerAndSerialNumber IssuerAndSerialNumberOf(std::span<const BYTE> certificate) {
  DerReader outer(certificate);
  DerReader whole(outer.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  DerReader tbs(whole.Expect(V_ASN1_SEQUENCE, kUniversal).content);
  // A version 1 certificate leaves its version out and begins with the serial number.
  tbs.NextIf(kCertificateVersionTag, kContext);
  IssuerAndSerialNumber identity;
  // A certificate puts the serial number before the issuer, the reverse of a SignerInfo, so the
  // fields are filled in that order. Reading stops after the issuer, and the rest of the
  // certificate is left to its decoder.
  identity.serial = tbs.Expect(V_ASN1_INTEGER, kUniversal).whole;
  tbs.Expect(V_ASN1_SEQUENCE, kUniversal);  // signature algorithm
  identity.issuer = tbs.Expect(V_ASN1_SEQUENCE, kUniversal).whole;
  return identity;
}

}  // namespace cryptoapi
