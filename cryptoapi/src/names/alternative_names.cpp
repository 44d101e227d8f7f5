#include "names/alternative_names.h"

#include <cstring>

#include <openssl/asn1.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "names/attribute_types.h"
#include "names/attribute_value_text.h"

namespace cryptoapi {

namespace {

// GeneralName's choices are its context tags 0 to 8; the platform numbers them from 1.
constexpr int kLastGeneralNameTag = CERT_ALT_NAME_REGISTERED_ID - 1;

const CERT_EXTENSION* FindExtension(const CERT_INFO& info, const char* oid) {
  for (DWORD at = 0; at < info.cExtension; ++at) {
    const CERT_EXTENSION& extension = info.rgExtension[at];
    if (std::strcmp(extension.pszObjId, oid) == 0) return &extension;
  }
  return nullptr;
}

AlternativeName ReadGeneralName(const DerElement& element) {
  Require(element.tag_class == V_ASN1_CONTEXT_SPECIFIC && element.tag <= kLastGeneralNameTag,
          CRYPT_E_ASN1_BADTAG);
  return AlternativeName{static_cast<DWORD>(element.tag + 1), element};
}

}  // namespace

std::vector<AlternativeName> AlternativeNamesOf(const CERT_INFO& info, const char* extension_oid) {
  std::vector<AlternativeName> names;
  const CERT_EXTENSION* extension = FindExtension(info, extension_oid);
  if (extension == nullptr) return names;
  DerReader value(std::span<const BYTE>(extension->Value.pbData, extension->Value.cbData));
  DerReader entries(value.Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).content);
  while (!entries.AtEnd()) names.push_back(ReadGeneralName(entries.Next()));
  return names;
}

const AlternativeName* FirstOfChoice(const std::vector<AlternativeName>& names, DWORD choice) {
  for (const AlternativeName& name : names) {
    if (name.choice == choice) return &name;
  }
  return nullptr;
}

std::u16string IA5NameText(const AlternativeName& name) {
  Require(!name.element.constructed, CRYPT_E_ASN1_CORRUPT);
  std::u16string text;
  for (const BYTE byte : name.element.content) text.push_back(static_cast<char16_t>(byte));
  return text;
}

std::span<const BYTE> DirectoryNameOf(const AlternativeName& name) {
  // directoryName is an explicit tag around the Name.
  Require(name.element.constructed, CRYPT_E_ASN1_CORRUPT);
  return name.element.content;
}

std::optional<std::u16string> OtherNameText(const AlternativeName& name, const char* oid) {
  // otherName ::= [0] IMPLICIT SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }
  Require(name.element.constructed, CRYPT_E_ASN1_CORRUPT);
  DerReader fields(name.element.content);
  const AttributeType type(fields.Expect(V_ASN1_OBJECT, V_ASN1_UNIVERSAL).whole);
  const AsnObjectPtr wanted = ObjectIdentifierOf(oid);
  if (wanted == nullptr || !type.Is(*wanted)) return std::nullopt;
  DerReader value(fields.Expect(0, V_ASN1_CONTEXT_SPECIFIC).content);
  std::u16string text;
  AppendAttributeValueText(value.Next(), text);
  return text;
}

}  // namespace cryptoapi
