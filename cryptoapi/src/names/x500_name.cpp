/*
 * Checks the encoding type, then walks the DER of a name from the outer SEQUENCE through each SET
 * to its attributes. Attributes of all sets go into one flat list, and each relative name records
 * its index range in it. The stored spans point into the input, so those bytes must outlive the
 * X500Name.
 */
#include "names/x500_name.h"

#include <openssl/asn1.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// The platform's decoder refuses BMPString and UniversalString values that end inside a
// character.
void RequireWholeCharacters(const DerElement& value) {
  if (value.tag_class != V_ASN1_UNIVERSAL) return;
  const std::size_t unit = value.tag == V_ASN1_BMPSTRING         ? 2
                           : value.tag == V_ASN1_UNIVERSALSTRING ? 4
                                                                 : 1;
  // A three-byte BMPString fails as 3 % 2 is 1; other types have unit 1 and pass.
  Require(value.content.size() % unit == 0, CRYPT_E_ASN1_CORRUPT);
}

constexpr std::size_t kUsualRelativeNames = 8;

}  // namespace

X500Name::X500Name(std::span<const BYTE> der) {
  // Room for the names met in practice, so that reading one allocates twice at most.
  relative_names_.reserve(kUsualRelativeNames);
  attributes_.reserve(kUsualRelativeNames);
  DerReader name(DerReader(der).Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).content);
  while (!name.AtEnd()) ReadRelativeName(name.Expect(V_ASN1_SET, V_ASN1_UNIVERSAL).content);
}

void X500Name::ReadRelativeName(std::span<const BYTE> content) {
  // The range starts empty at the current end of the list, so an empty SET keeps first equal to
  // last. With two attributes already read, a SET of two becomes [2, 4).
  relative_names_.push_back(RelativeName{attributes_.size(), attributes_.size()});
  DerReader relative_name(content);
  while (!relative_name.AtEnd()) {
    DerReader attribute(relative_name.Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).content);
    const DerElement type = attribute.Expect(V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    const DerElement value = attribute.Next();
    attribute.ExpectEnd();
    RequireWholeCharacters(value);
    // The type keeps its header because AttributeType takes the whole element.
    attributes_.push_back(NameAttribute{.type = type.whole, .value = value});
  }
  relative_names_.back().last = attributes_.size();
}

void RequireNameEncoding(DWORD encoding_type) {
  Require((encoding_type & CERT_ENCODING_TYPE_MASK) == X509_ASN_ENCODING, ERROR_FILE_NOT_FOUND);
}

X500Name DecodeName(DWORD encoding_type, const CERT_NAME_BLOB& blob) {
  RequireNameEncoding(encoding_type);
  // A null pointer passes only with length zero, before a span is built on it.
  Require(blob.pbData != nullptr || blob.cbData == 0, ERROR_INVALID_PARAMETER);
  return X500Name(std::span<const BYTE>(blob.pbData, blob.cbData));
}

}  // namespace cryptoapi
