/*
 * Checks one signer's RSA signature over a signed message and reports where the content lies and
 * whose certificate matched. The message is split into parts, one SignerInfo is read, and its
 * issuer and serial number pick the certificate whose key checks the digest. The parts are spans
 * into the message, so its bytes must stay in place for the whole call. A failed check leaves by
 * exception, so a returned result means that the signature verified.
 */
#include "messages/message_verification.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/message_services.h"
#include "messages/message_algorithms.h"
#include "handles/platform_error.h"
#include "keys/rsa_key_der.h"
#include "keys/rsa_signature.h"
#include "messages/signed_data_reader.h"

namespace cryptoapi {

namespace {

constexpr BYTE kSetTag = 0x31;  // SET OF, universal and constructed

// The certificate among the message's that `signer` names.
std::span<const BYTE> SignerCertificate(const SignedDataParts& parts,
                                        const IssuerAndSerialNumber& signer) {
  // The first match wins, and certificates after it are not read.
  const auto found =
      std::ranges::find_if(parts.certificates, [&](std::span<const BYTE> certificate) {
        return IssuerAndSerialNumberOf(certificate) == signer;
      });
  Require(found != parts.certificates.end(), CRYPT_E_NOT_FOUND);
  return *found;
}

PkeyPtr RsaPublicKeyOf(const DecodedCertificate& certificate) {
  const CERT_PUBLIC_KEY_INFO& key = certificate.info().SubjectPublicKeyInfo;
  Require(std::strcmp(key.Algorithm.pszObjId, szOID_RSA_RSA) == 0, NTE_BAD_ALGID);
  // An RSA key is itself DER and so fills whole octets; a BIT STRING with unused bits cannot hold
  // one.
  Require(key.PublicKey.cUnusedBits == 0, CRYPT_E_ASN1_CORRUPT);
  return ReadRsaPublicKey(std::span<const BYTE>(key.PublicKey.pbData, key.PublicKey.cbData));
}

// The digest the signature covers: the content's, or that of the authenticated attributes,
// re-tagged from [0] IMPLICIT to the SET OF they are signed as.
std::vector<BYTE> SignedDigest(const SignerInfoParts& signer, const MessageDigestAlgorithm& digest,
                               std::span<const BYTE> content) {
  std::vector<BYTE> content_digest = DigestOf(digest.hash, content);
  if (!signer.authenticated_attributes) return content_digest;
  // With attributes present the signature covers only them, so this comparison is what ties the
  // content to the signature.
  Require(
      std::ranges::equal(MessageDigestAttribute(*signer.authenticated_attributes), content_digest),
      CRYPT_E_HASH_VALUE);
  const std::span<const BYTE> attributes = *signer.authenticated_attributes;
  const BYTE tag = kSetTag;
  // Only the tag octet differs: an element that begins A0 4B is digested as 31 4B and the same
  // octets after it.
  const std::span<const BYTE> pieces[] = {std::span(&tag, 1), attributes.subspan(1)};
  return DigestOf(digest.hash, pieces);
}

}  // namespace

VerifiedMessage VerifyMessage(std::span<const BYTE> message, DWORD signer_index) {
  const SignedDataParts parts = ReadSignedData(message);
  // An empty OCTET STRING still counts as content; only an omitted one fails.
  Require(parts.content.has_value(), CRYPT_E_ASN1_CORRUPT);
  Require(signer_index < parts.signer_infos.size(), CRYPT_E_NO_SIGNER);
  const SignerInfoParts signer = ReadSignerInfo(parts.signer_infos[signer_index]);
  const MessageDigestAlgorithm digest = FindMessageDigestAlgorithm(signer.digest_algorithm);
  Require(IsRsaSignatureFor(signer.signature_algorithm, digest), CRYPT_E_UNKNOWN_ALGO);

  auto certificate = std::make_shared<const DecodedCertificate>(
      SharedBytes::Copy(SignerCertificate(parts, signer.signer)));
  const PkeyPtr key = RsaPublicKeyOf(*certificate);
  Require(VerifyDigest(key.get(), digest.hash.digest, SignedDigest(signer, digest, *parts.content),
                       signer.signature),
          NTE_BAD_SIGNATURE);
  // The offset counts from the start of `message`, which for a BER original is its DER form, not
  // the bytes the caller passed.
  return VerifiedMessage{
      .content_offset = static_cast<std::size_t>(parts.content->data() - message.data()),
      .content_size = parts.content->size(),
      .signer = std::move(certificate),
  };
}

}  // namespace cryptoapi
