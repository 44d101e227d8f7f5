// Attribute types of X.500 names as the platform writes them: its X.500 key names (CN, O, E, ...)
// and the dotted form of the object identifier.
#ifndef CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H
#define CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The platform's key name of the attribute type that the OBJECT IDENTIFIER element `element`
// encodes, when it is one of the types met in nearly every name (those under 2.5.4, the e-mail
// address, the domain component), found by their encodings without OpenSSL's object table; null
// for any other element, whose AttributeType then tells.
[[nodiscard]] const char* CommonKeyName(std::span<const BYTE> element) noexcept;

// The last arc n of a dotted text "2.5.4.n" (an X.520 attribute type) with n below 128, the form
// that CommonKeyName and IsX520Type know by its encoding; nothing for any other text.
[[nodiscard]] std::optional<BYTE> X520ArcOf(std::string_view dotted) noexcept;
// Whether the OBJECT IDENTIFIER element `element` is 2.5.4.`arc` (arc below 128) in its DER form.
[[nodiscard]] bool IsX520Type(std::span<const BYTE> element, BYTE arc) noexcept;

// The object identifier of a dotted text such as "2.5.4.3"; null for a text that is none.
AsnObjectPtr ObjectIdentifierOf(const char* dotted);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_ATTRIBUTE_TYPES_H
