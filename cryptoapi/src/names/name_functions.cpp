// CertNameToStrW and CertGetNameStringW: names and attribute values of names as text.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "names/attribute_types.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "names/name_text.h"
#include "handles/platform_error.h"
#include "names/x500_name.h"

namespace cryptoapi {

namespace {

// Copies `text` as the platform's name functions do: with no buffer (or one of no characters) the
// size needed, terminator included; otherwise at most `chars` - 1 characters and the terminator,
// and the count written, terminator included.
DWORD WriteText(std::u16string_view text, LPWSTR buffer, DWORD chars) noexcept {
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (buffer == nullptr || chars == 0) return needed;
  const DWORD written = std::min(needed, chars) - 1;
  std::copy_n(text.data(), written, buffer);
  buffer[written] = 0;
  return written + 1;
}

// Runs the body of a name function, which returns the text. A failure gives the empty text (1,
// the terminator alone) with the thread's last error set: what Wine's crypt32 answers for a name
// it cannot decode (the documentation names no failure result).
template <class Body>
DWORD RunNameFunction(LPWSTR buffer, DWORD chars, Body&& body) noexcept {
  try {
    return WriteText(body(), buffer, chars);
  } catch (...) {
    ReportCurrentException();
    return WriteText({}, buffer, chars);
  }
}

std::span<const BYTE> BytesOf(const CERT_NAME_BLOB& blob) {
  Require(blob.pbData != nullptr || blob.cbData == 0, ERROR_INVALID_PARAMETER);
  return std::span<const BYTE>(blob.pbData, blob.cbData);
}

X500Name DecodeName(DWORD encoding_type, const CERT_NAME_BLOB& blob) {
  // Names have a decoder for X.509's DER only; the platform reports a missing decoder so.
  Require((encoding_type & CERT_ENCODING_TYPE_MASK) == X509_ASN_ENCODING, ERROR_FILE_NOT_FOUND);
  return X500Name(BytesOf(blob));
}

// What OpenSSL's decoder asks of an OBJECT IDENTIFIER's content: some octets, the last ending a
// subidentifier, and no subidentifier starting with the padding octet 0x80.
bool IsWellFormedObjectId(std::span<const BYTE> content) noexcept {
  if (content.empty() || (content.back() & 0x80) != 0) return false;
  bool starts_subidentifier = true;
  for (const BYTE octet : content) {
    if (starts_subidentifier && octet == 0x80) return false;
    starts_subidentifier = (octet & 0x80) == 0;
  }
  return true;
}

// The value of the first attribute of type `oid` (a dotted text) in encoded order, or the empty
// text when the name has none. The documentation does not say which of several counts; Wine's
// crypt32 takes the first.
std::u16string FirstAttributeText(const X500Name& name, const char* oid) {
  // The X.520 types (the common name above all) are compared by their encodings; other types,
  // and encodings of an X.520 type in another form, through OpenSSL's objects.
  const std::optional<BYTE> x520_arc = X520ArcOf(oid);
  AsnObjectPtr wanted;
  for (const NameAttribute& attribute : name.attributes()) {
    // With a short length, the element is 06 03 55 04 n exactly when it is that type.
    if (x520_arc && attribute.type.size() >= 2 && attribute.type[1] < 0x80) {
      Require(IsWellFormedObjectId(attribute.type.subspan(2)), CRYPT_E_ASN1_CORRUPT);
      if (IsX520Type(attribute.type, *x520_arc)) return AttributeValueText(attribute);
      continue;
    }
    if (wanted == nullptr) wanted = ObjectIdentifierOf(oid);
    if (wanted == nullptr) return {};
    if (AttributeType(attribute.type).Is(*wanted)) return AttributeValueText(attribute);
  }
  return {};
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, const CERT_NAME_BLOB* pName,
                                          DWORD dwStrType, LPWSTR psz, DWORD csz) {
  return RunNameFunction(psz, csz, [&] {
    Require(pName != nullptr, ERROR_INVALID_PARAMETER);
    return NameText(DecodeName(dwCertEncodingType, *pName), dwStrType);
  });
}

CRYPTOAPI_API DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType,
                                              DWORD dwFlags, const void* pvTypePara,
                                              LPWSTR pszNameString, DWORD cchNameString) {
  return RunNameFunction(pszNameString, cchNameString, [&]() -> std::u16string {
    Require(pCertContext != nullptr && pCertContext->pCertInfo != nullptr, ERROR_INVALID_PARAMETER);
    // Of the name types only the attribute lookup is served; for the others, as for a missing
    // attribute, the text is empty.
    if (dwType != CERT_NAME_ATTR_TYPE || pvTypePara == nullptr) return {};
    const CERT_INFO& info = *pCertContext->pCertInfo;
    const CERT_NAME_BLOB& blob =
        (dwFlags & CERT_NAME_ISSUER_FLAG) != 0 ? info.Issuer : info.Subject;
    return FirstAttributeText(DecodeName(pCertContext->dwCertEncodingType, blob),
                              static_cast<const char*>(pvTypePara));
  });
}

}  // extern "C"
