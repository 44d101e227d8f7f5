// The text of an X.500 attribute value, in UTF-16, decoded by its string type as the platform
// does it.
#ifndef CRYPTOAPI_SRC_ATTRIBUTE_VALUE_TEXT_H
#define CRYPTOAPI_SRC_ATTRIBUTE_VALUE_TEXT_H

#include <string>

#include "openssl/der_reader.h"

namespace cryptoapi {

// Appends the value's characters to `text`:
// - UTF8String: UTF-8, with U+FFFD for each byte that starts no valid sequence;
// - BMPString: big-endian UTF-16 code units as they are;
// - UniversalString: big-endian UTF-32, above U+FFFF as surrogate pairs;
// - the 8-bit string types (PrintableString, IA5String, TeletexString, ...): one character per
//   byte, as Latin-1;
// - anything else (OCTET STRING, INTEGER, constructed values): no characters; the platform
//   renders such values as empty too.
void AppendAttributeValueText(const DerElement& value, std::u16string& text);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ATTRIBUTE_VALUE_TEXT_H
