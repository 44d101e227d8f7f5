#include "names/certificate_name_string.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "certificates/context_registry.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "names/alternative_names.h"
#include "names/attribute_types.h"
#include "names/name_text.h"
#include "names/x500_name.h"

namespace cryptoapi {

namespace {

// The attributes a simple display name is taken from, in the order they are looked for.
constexpr std::array kDisplayAttributes = {szOID_COMMON_NAME, szOID_ORGANIZATIONAL_UNIT_NAME,
                                           szOID_ORGANIZATION_NAME, szOID_RSA_emailAddr};

// One side of a certificate: the subject with its subjectAltName, or the issuer with the
// issuerAltName. Both point into the certificate's bytes.
class NamedParty {
 public:
  NamedParty(const CERT_CONTEXT& certificate, DWORD flags)
      : info_(Info(certificate)),
        issuer_((flags & CERT_NAME_ISSUER_FLAG) != 0),
        name_(DecodeName(certificate.dwCertEncodingType, issuer_ ? info_.Issuer : info_.Subject)),
        alternatives_(AlternativeNamesOf(
            info_, issuer_ ? szOID_ISSUER_ALT_NAME2 : szOID_SUBJECT_ALT_NAME2)) {}

  [[nodiscard]] const X500Name& name() const noexcept { return name_; }
  [[nodiscard]] const std::vector<AlternativeName>& alternatives() const noexcept {
    return alternatives_;
  }

  // The name, or, when it has no attributes, the first directory name of the alternative names
  // (a certificate may carry its only name there).
  [[nodiscard]] std::optional<X500Name> DirectoryName() const {
    if (!name_.attributes().empty()) return name_;
    const AlternativeName* directory = FirstOfChoice(alternatives_, CERT_ALT_NAME_DIRECTORY_NAME);
    if (directory == nullptr) return std::nullopt;
    return X500Name(DirectoryNameOf(*directory));
  }

  // The text of the first alternative name of an IA5 `choice`.
  [[nodiscard]] std::optional<std::u16string> AlternativeText(DWORD choice) const {
    const AlternativeName* found = FirstOfChoice(alternatives_, choice);
    if (found == nullptr) return std::nullopt;
    return IA5NameText(*found);
  }

 private:
  static const CERT_INFO& Info(const CERT_CONTEXT& certificate) {
    Require(certificate.pCertInfo != nullptr, ERROR_INVALID_PARAMETER);
    return *certificate.pCertInfo;
  }

  const CERT_INFO& info_;
  bool issuer_;
  X500Name name_;
  std::vector<AlternativeName> alternatives_;
};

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

// The value of the first attribute of type `oid` (a dotted text) in encoded order. The
// documentation does not say which of several counts; Wine's crypt32 takes the first.
std::optional<std::u16string> AttributeText(const X500Name& name, const char* oid) {
  // The X.520 types (the common name above all) are compared by their encodings, without
  // OpenSSL's object table; other types, and X.520 types with a long-form length, through it.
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
    if (wanted == nullptr) return std::nullopt;
    if (AttributeType(attribute.type).Is(*wanted)) return AttributeValueText(attribute);
  }
  return std::nullopt;
}

std::u16string EmailText(const NamedParty& party) {
  if (auto address = party.AlternativeText(CERT_ALT_NAME_RFC822_NAME)) return *address;
  return AttributeText(party.name(), szOID_RSA_emailAddr).value_or(u"");
}

std::u16string RdnText(const NamedParty& party, const void* type_para) {
  // No string type given is type 0, which writes the values alone.
  const DWORD str_type = type_para != nullptr ? *static_cast<const DWORD*>(type_para) : 0;
  const std::optional<X500Name> name = party.DirectoryName();
  return name.has_value() ? NameText(*name, str_type) : u"";
}

std::u16string AttributeTypeText(const NamedParty& party, const void* type_para) {
  // With no attribute named, the e-mail address is the attribute looked for.
  const char* oid =
      type_para != nullptr ? static_cast<const char*>(type_para) : szOID_RSA_emailAddr;
  const std::optional<X500Name> name = party.DirectoryName();
  if (!name.has_value()) return u"";
  return AttributeText(*name, oid).value_or(u"");
}

// The first of the display attributes in the name, else the first e-mail address among the
// alternative names, else the name's first attribute.
std::u16string SimpleDisplayText(const NamedParty& party) {
  const std::optional<X500Name> name = party.DirectoryName();
  if (name.has_value()) {
    for (const char* oid : kDisplayAttributes) {
      if (auto text = AttributeText(*name, oid)) return *text;
    }
  }
  if (auto address = party.AlternativeText(CERT_ALT_NAME_RFC822_NAME)) return *address;
  if (!name.has_value() || name->attributes().empty()) return u"";
  return AttributeValueText(name->attributes().front());
}

// The certificate's CERT_FRIENDLY_NAME_PROP_ID (UTF-16 up to its terminator), if it has one. A
// context the platform did not hand out has no properties.
std::optional<std::u16string> FriendlyName(const CERT_CONTEXT& certificate) {
  const std::shared_ptr<CertificateContext> context =
      ContextRegistry::Instance().Find(&certificate);
  if (context == nullptr) return std::nullopt;
  const std::optional<std::vector<BYTE>> value =
      context->store().Property(context->id(), CERT_FRIENDLY_NAME_PROP_ID);
  if (!value.has_value()) return std::nullopt;
  std::u16string text;
  for (std::size_t at = 0; at + 1 < value->size(); at += 2) {
    const auto unit = static_cast<char16_t>((*value)[at] | ((*value)[at + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::u16string PrincipalNameText(const NamedParty& party) {
  for (const AlternativeName& name : party.alternatives()) {
    if (name.choice != CERT_ALT_NAME_OTHER_NAME) continue;
    if (auto text = OtherNameText(name, szOID_NT_PRINCIPAL_NAME)) return *text;
  }
  return u"";
}

}  // namespace

std::u16string CertificateNameString(const CERT_CONTEXT& certificate, DWORD type, DWORD flags,
                                     const void* type_para) {
  const NamedParty party(certificate, flags);
  switch (type) {
    case CERT_NAME_EMAIL_TYPE:
      return EmailText(party);
    case CERT_NAME_RDN_TYPE:
      return RdnText(party, type_para);
    case CERT_NAME_ATTR_TYPE:
      return AttributeTypeText(party, type_para);
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
      return SimpleDisplayText(party);
    case CERT_NAME_FRIENDLY_DISPLAY_TYPE:
      // The friendly name is the certificate's own, so it stands for the subject only.
      if ((flags & CERT_NAME_ISSUER_FLAG) == 0) {
        if (auto friendly = FriendlyName(certificate)) return *friendly;
      }
      return SimpleDisplayText(party);
    case CERT_NAME_DNS_TYPE:
      if (auto host = party.AlternativeText(CERT_ALT_NAME_DNS_NAME)) return *host;
      return AttributeText(party.name(), szOID_COMMON_NAME).value_or(u"");
    case CERT_NAME_URL_TYPE:
      return party.AlternativeText(CERT_ALT_NAME_URL).value_or(u"");
    case CERT_NAME_UPN_TYPE:
      return PrincipalNameText(party);
    default:
      throw PlatformError(E_INVALIDARG);
  }
}

}  // namespace cryptoapi
