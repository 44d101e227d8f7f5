#include "names/attribute_types.h"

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

}  // namespace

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
