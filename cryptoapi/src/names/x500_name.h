// An X.500 distinguished name read from its DER form: the attributes of its relative names in
// encoded order, each pointing into the caller's bytes (nothing is copied or converted here).
#ifndef CRYPTOAPI_SRC_X500_NAME_H
#define CRYPTOAPI_SRC_X500_NAME_H

#include <cstddef>
#include <span>
#include <vector>

#include "cryptoapi/certificate_services.h"
#include "openssl/der_reader.h"

namespace cryptoapi {

struct NameAttribute {
  std::span<const BYTE> type;  // the attribute type's OBJECT IDENTIFIER element
  DerElement value;            // the attribute value, whatever its type
};

// The attributes [first, last) of one relative name; none for an empty SET.
struct RelativeName {
  std::size_t first = 0;
  std::size_t last = 0;
};

class X500Name {
 public:
  // Reads Name ::= SEQUENCE OF SET OF SEQUENCE { type OBJECT IDENTIFIER, value ANY }. Bytes after
  // the name are not looked at (the platform ignores them too). Throws PlatformError with
  // CRYPT_E_ASN1_BADTAG, CRYPT_E_ASN1_EOD or CRYPT_E_ASN1_CORRUPT.
  explicit X500Name(std::span<const BYTE> der);

  // All attributes, in encoded order.
  [[nodiscard]] const std::vector<NameAttribute>& attributes() const noexcept {
    return attributes_;
  }
  // The relative names, in encoded order, as ranges of attributes().
  [[nodiscard]] const std::vector<RelativeName>& relative_names() const noexcept {
    return relative_names_;
  }

 private:
  void ReadRelativeName(std::span<const BYTE> content);

  std::vector<NameAttribute> attributes_;
  std::vector<RelativeName> relative_names_;
};

// Fails with ERROR_FILE_NOT_FOUND unless `encoding_type` is X509_ASN_ENCODING (possibly with
// PKCS_7_ASN_ENCODING): the platform has no name decoder for other encodings.
void RequireNameEncoding(DWORD encoding_type);

// The name in `blob`, of `encoding_type` (X509_ASN_ENCODING, possibly with PKCS_7_ASN_ENCODING).
// Throws PlatformError with ERROR_FILE_NOT_FOUND for other encodings (the platform has no decoder
// for them), ERROR_INVALID_PARAMETER for a blob without bytes, and as the constructor.
X500Name DecodeName(DWORD encoding_type, const CERT_NAME_BLOB& blob);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_X500_NAME_H
