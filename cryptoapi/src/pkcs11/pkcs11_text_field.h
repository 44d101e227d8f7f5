// PKCS #11's fixed-size text fields (a token's label, its serial number) as text.
#ifndef CRYPTOAPI_SRC_PKCS11_TEXT_FIELD_H
#define CRYPTOAPI_SRC_PKCS11_TEXT_FIELD_H

#include <cstddef>
#include <string>

#include <p11-kit/pkcs11.h>

namespace cryptoapi {

// The field without the blanks that PKCS #11 pads it with.
inline std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_TEXT_FIELD_H
