#include "names/attribute_types.h"

#include <algorithm>
#include <array>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

struct KeyName {
  int nid;
  const char* name;
};

// The relative-name attribute types the platform has key names for, each with the name it
// writes (where it reads several, such as S and ST, the first).
constexpr std::array kKeyNames = {
    KeyName{NID_commonName, "CN"},
    KeyName{NID_localityName, "L"},
    KeyName{NID_organizationName, "O"},
    KeyName{NID_organizationalUnitName, "OU"},
    KeyName{NID_pkcs9_emailAddress, "E"},
    KeyName{NID_countryName, "C"},
    KeyName{NID_stateOrProvinceName, "S"},
    KeyName{NID_streetAddress, "STREET"},
    KeyName{NID_title, "T"},
    KeyName{NID_givenName, "G"},
    KeyName{NID_initials, "I"},
    KeyName{NID_surname, "SN"},
    KeyName{NID_domainComponent, "DC"},
    KeyName{NID_description, "Description"},
    KeyName{NID_postalCode, "PostalCode"},
    KeyName{NID_postOfficeBox, "POBox"},
    KeyName{NID_telephoneNumber, "Phone"},
    KeyName{NID_x121Address, "X21Address"},
    KeyName{NID_dnQualifier, "dnQualifier"},
    KeyName{NID_serialNumber, "SERIALNUMBER"},
};

const char* KeyNameOf(int nid) noexcept {
  if (nid == NID_undef) return nullptr;
  for (const KeyName& entry : kKeyNames) {
    if (entry.nid == nid) return entry.name;
  }
  return nullptr;
}

// The X.520 attribute types, 2.5.4.n: 06 03 55 04 n.
constexpr std::array<BYTE, 4> kX520Prefix = {V_ASN1_OBJECT, 0x03, 0x55, 0x04};

struct X520KeyName {
  BYTE arc;
  const char* name;
};

// The types of kKeyNames under 2.5.4, with the same names.
constexpr std::array kX520KeyNames = {
    X520KeyName{3, "CN"},
    X520KeyName{7, "L"},
    X520KeyName{10, "O"},
    X520KeyName{11, "OU"},
    X520KeyName{6, "C"},
    X520KeyName{8, "S"},
    X520KeyName{9, "STREET"},
    X520KeyName{12, "T"},
    X520KeyName{42, "G"},
    X520KeyName{43, "I"},
    X520KeyName{4, "SN"},
    X520KeyName{13, "Description"},
    X520KeyName{17, "PostalCode"},
    X520KeyName{18, "POBox"},
    X520KeyName{20, "Phone"},
    X520KeyName{24, "X21Address"},
    X520KeyName{46, "dnQualifier"},
    X520KeyName{5, "SERIALNUMBER"},
};

// 1.2.840.113549.1.9.1 and 0.9.2342.19200300.100.1.25.
constexpr std::array<BYTE, 11> kEmailAddress = {V_ASN1_OBJECT, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                0xF7,          0x0D, 0x01, 0x09, 0x01};
constexpr std::array<BYTE, 12> kDomainComponent = {V_ASN1_OBJECT, 0x0A, 0x09, 0x92, 0x26, 0x89,
                                                   0x93,          0xF2, 0x2C, 0x64, 0x01, 0x19};

template <std::size_t kSize>
bool Equals(std::span<const BYTE> element, const std::array<BYTE, kSize>& encoding) noexcept {
  return element.size() == kSize && std::equal(encoding.begin(), encoding.end(), element.begin());
}

bool IsX520Element(std::span<const BYTE> element) noexcept {
  // The arc fits one octet below 128; a larger one would make the element longer.
  return element.size() == kX520Prefix.size() + 1 && element.back() < 0x80 &&
         std::equal(kX520Prefix.begin(), kX520Prefix.end(), element.begin());
}

}  // namespace

std::optional<BYTE> X520ArcOf(std::string_view dotted) noexcept {
  constexpr std::string_view kX520Dotted = "2.5.4.";
  constexpr unsigned kArcLimit = 0x80;
  if (!dotted.starts_with(kX520Dotted)) return std::nullopt;
  const std::string_view digits = dotted.substr(kX520Dotted.size());
  // One to three digits without a leading zero (but "0" itself).
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  unsigned arc = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    arc = arc * 10 + static_cast<unsigned>(digit - '0');
  }
  if (arc >= kArcLimit) return std::nullopt;
  return static_cast<BYTE>(arc);
}

bool IsX520Type(std::span<const BYTE> element, BYTE arc) noexcept {
  return IsX520Element(element) && element.back() == arc;
}

const char* CommonKeyName(std::span<const BYTE> element) noexcept {
  if (IsX520Element(element)) {
    for (const X520KeyName& entry : kX520KeyNames) {
      if (entry.arc == element.back()) return entry.name;
    }
    return nullptr;
  }
  if (Equals(element, kEmailAddress)) return "E";
  if (Equals(element, kDomainComponent)) return "DC";
  return nullptr;
}

AttributeType::AttributeType(std::span<const BYTE> element) {
  const unsigned char* cursor = element.data();
  object_.reset(d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(element.size())));
  if (object_ == nullptr) {
    ERR_clear_error();  // the caller's own OpenSSL errors are not ours to add to
    throw PlatformError(CRYPT_E_ASN1_CORRUPT);
  }
  key_name_ = KeyNameOf(OBJ_obj2nid(object_.get()));
}

std::string AttributeType::Dotted() const {
  std::array<char, 128> text{};
  const int length = OBJ_obj2txt(text.data(), text.size(), object_.get(), /*no_name=*/1);
  Require(length > 0 && static_cast<std::size_t>(length) < text.size(), CRYPT_E_ASN1_CORRUPT);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

bool AttributeType::Is(const ASN1_OBJECT& other) const noexcept {
  return OBJ_cmp(object_.get(), &other) == 0;
}

AsnObjectPtr ObjectIdentifierOf(const char* dotted) {
  AsnObjectPtr object(OBJ_txt2obj(dotted, /*no_name=*/1));
  if (object == nullptr) ERR_clear_error();
  return object;
}

}  // namespace cryptoapi
