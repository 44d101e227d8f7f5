// Attribute types of X.500 names as the platform writes them: its X.500 key names (CN, O, E, ...)
// and the dotted form of the object identifier.
#ifndef CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H
#define CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H

#include <memory>
#include <span>
#include <string>

#include <openssl/asn1.h>

#include "cryptoapi/windows_types.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

class AttributeType {
 public:
  // `element` is an OBJECT IDENTIFIER element (header and content). Throws PlatformError with
  // CRYPT_E_ASN1_CORRUPT when it is no valid object identifier.
  explicit AttributeType(std::span<const BYTE> element);

  // The platform's key name ("CN", "SERIALNUMBER", ...), or null for types it has none for.
  [[nodiscard]] const char* key_name() const noexcept { return key_name_; }
  // The dotted form, such as "2.5.4.3".
  [[nodiscard]] std::string Dotted() const;
  // Whether this is the type `other` names.
  [[nodiscard]] bool Is(const ASN1_OBJECT& other) const noexcept;

 private:
  // Types OpenSSL knows are its static objects, so the common case allocates nothing.
  AsnObjectPtr object_;
  const char* key_name_ = nullptr;
};

// The object identifier of a dotted text such as "2.5.4.3"; null for a text that is none.
AsnObjectPtr ObjectIdentifierOf(const char* dotted);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H
