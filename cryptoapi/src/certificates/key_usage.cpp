#include "certificates/key_usage.h"

#include <cstring>

#include <openssl/asn1.h>

#include "cryptoapi/error_codes.h"
#include "openssl/der_reader.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

const CERT_EXTENSION* FindExtension(const CERT_INFO& info, const char* oid) {
  Require(info.rgExtension != nullptr || info.cExtension == 0, ERROR_INVALID_PARAMETER);
  for (DWORD index = 0; index < info.cExtension; ++index) {
    const CERT_EXTENSION& extension = info.rgExtension[index];
    if (extension.pszObjId != nullptr && std::strcmp(extension.pszObjId, oid) == 0) {
      return &extension;
    }
  }
  return nullptr;
}

std::span<const BYTE> ValueOf(const CERT_EXTENSION& extension) {
  Require(extension.Value.pbData != nullptr || extension.Value.cbData == 0,
          ERROR_INVALID_PARAMETER);
  return std::span<const BYTE>(extension.Value.pbData, extension.Value.cbData);
}

// The bytes of a BIT STRING's content (after the count of unused bits).
std::span<const BYTE> BitStringBytes(const DerElement& bit_string) {
  Require(!bit_string.content.empty() && bit_string.content[0] < 8, CRYPT_E_ASN1_CORRUPT);
  return bit_string.content.subspan(1);
}

// KeyUsage ::= BIT STRING
std::span<const BYTE> KeyUsageBits(std::span<const BYTE> value) {
  return BitStringBytes(DerReader(value).Expect(V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL));
}

// KeyAttributes ::= SEQUENCE { keyIdentifier OCTET STRING OPTIONAL,
//     intendedKeyUsage KeyUsage OPTIONAL, privateKeyUsagePeriod SEQUENCE OPTIONAL }
std::optional<std::span<const BYTE>> KeyAttributesBits(std::span<const BYTE> value) {
  DerReader attributes(DerReader(value).Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).content);
  (void)attributes.NextIf(V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
  const std::optional<DerElement> usage = attributes.NextIf(V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL);
  if (!usage) return std::nullopt;
  return BitStringBytes(*usage);
}

}  // namespace

std::optional<std::span<const BYTE>> IntendedKeyUsage(const CERT_INFO& info) {
  if (const CERT_EXTENSION* key_usage = FindExtension(info, szOID_KEY_USAGE)) {
    return KeyUsageBits(ValueOf(*key_usage));
  }
  if (const CERT_EXTENSION* key_attributes = FindExtension(info, szOID_KEY_ATTRIBUTES)) {
    return KeyAttributesBits(ValueOf(*key_attributes));
  }
  return std::nullopt;
}

}  // namespace cryptoapi
