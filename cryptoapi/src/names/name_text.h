// The platform's string forms of an X.500 name (CertNameToStr): each attribute as a key and its
// value, relative names in encoded order, the separators and quoting that the flags select.
#ifndef CRYPTOAPI_SRC_NAME_TEXT_H
#define CRYPTOAPI_SRC_NAME_TEXT_H

#include <string>

#include "cryptoapi/windows_types.h"
#include "names/x500_name.h"

namespace cryptoapi {

// `str_type` is CERT_SIMPLE_NAME_STR (values only), CERT_OID_NAME_STR ("2.5.4.3=value") or
// CERT_X500_NAME_STR ("CN=value", "OID.1.2.3=value" for types without a key name), with the
// CERT_NAME_STR_*_FLAG bits for separators, order and quoting. Throws PlatformError with
// CRYPT_E_ASN1_CORRUPT for an attribute type that is no object identifier.
std::u16string NameText(const X500Name& name, DWORD str_type);

// An attribute value as it stands, neither quoted nor escaped (CertGetNameString's form).
std::u16string AttributeValueText(const NameAttribute& attribute);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_NAME_TEXT_H
