// A PKCS #7 signed message (RFC 2315: ContentInfo of type signedData) read as it lies, with the
// DER walker of der_reader.h (BER messages are first brought to DER, der_from_ber.h): every part is
// a span into the message's bytes, so certificates, names and authenticated attributes are seen
// exactly as they were signed, and no certificate is decoded here. Failures are PlatformErrors with
// the platform's codes (CRYPT_E_ASN1_BADTAG, CRYPT_E_ASN1_EOD, CRYPT_E_ASN1_CORRUPT for bytes that
// are no such DER).
#ifndef CRYPTOAPI_SRC_SIGNED_DATA_READER_H
#define CRYPTOAPI_SRC_SIGNED_DATA_READER_H

#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

struct SignedDataParts {
  // The data the message carries; nothing when it leaves its content out.
  std::optional<std::span<const BYTE>> content;
  std::vector<std::span<const BYTE>> certificates;  // each certificate's DER
  std::vector<std::span<const BYTE>> signer_infos;  // each SignerInfo's DER, read on demand
};

// A signer's identity: its certificate's issuer and serial number, both as whole DER elements.
struct IssuerAndSerialNumber {
  std::span<const BYTE> issuer;  // Name
  std::span<const BYTE> serial;  // INTEGER

  friend bool operator==(const IssuerAndSerialNumber&, const IssuerAndSerialNumber&);
};

struct SignerInfoParts {
  IssuerAndSerialNumber signer;
  std::span<const BYTE> digest_algorithm;  // content octets of its OBJECT IDENTIFIER
  // The [0] IMPLICIT authenticated attributes, the whole element; nothing when there are none.
  std::optional<std::span<const BYTE>> authenticated_attributes;
  // Content octets of its OBJECT IDENTIFIER; empty when the identifier is empty or left out.
  std::span<const BYTE> signature_algorithm;
  std::span<const BYTE> signature;  // the encryptedDigest's content octets
};

// The message that `message` begins with (bytes after it are not part of it). A ContentInfo of
// another type fails with CRYPT_E_UNEXPECTED_MSG_TYPE, as does content other than data.
[[nodiscard]] SignedDataParts ReadSignedData(std::span<const BYTE> message);

[[nodiscard]] SignerInfoParts ReadSignerInfo(std::span<const BYTE> signer_info);

// The value of the messageDigest attribute among authenticated attributes (the OCTET STRING's
// content): CRYPT_E_AUTH_ATTR_MISSING when it is not there.
[[nodiscard]] std::span<const BYTE> MessageDigestAttribute(
    std::span<const BYTE> authenticated_attributes);

// The issuer and serial number of the certificate `certificate` (its DER).
[[nodiscard]] IssuerAndSerialNumber IssuerAndSerialNumberOf(std::span<const BYTE> certificate);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SIGNED_DATA_READER_H
