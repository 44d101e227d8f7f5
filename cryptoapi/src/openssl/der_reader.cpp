#include "openssl/der_reader.h"

#include <openssl/asn1.h>
#include <openssl/err.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr int kDecodeError = 0x80;       // ASN1_get_object's error bit
constexpr int kIndefiniteLength = 0x01;  // ...and its mark of an indefinite length

// Why ASN1_get_object refused the header it just read (a length beyond the bytes is truncation).
// The thread's OpenSSL error queue is emptied: failures leave the platform's calls as error
// codes, and nothing stale may reach a later call. (Marking the queue on every header instead
// costs more than the header decoding itself.)
DWORD HeaderFailure() noexcept {
  const unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
  ERR_clear_error();
  return reason == ASN1_R_TOO_LONG || reason == ASN1_R_HEADER_TOO_LONG ? CRYPT_E_ASN1_EOD
                                                                       : CRYPT_E_ASN1_CORRUPT;
}

// Whether an element of `tag` in `tag_class` has the form DER gives it. Of the universal types,
// SEQUENCE and SET are constructed and the rest (INTEGER, OCTET STRING, the strings and times) are
// primitive; in other classes the form follows the field's definition (explicit tags are
// constructed) and is left to the reader of the field.
bool HasDerForm(bool constructed, int tag, int tag_class) noexcept {
  if (tag_class != V_ASN1_UNIVERSAL) return true;
  return constructed == (tag == V_ASN1_SEQUENCE || tag == V_ASN1_SET);
}

// Whether an identifier octet names `tag` in `tag_class`, in its DER form (OpenSSL's class values
// are already in the octet's top bits). Tags from 31 on take more octets and are told by the full
// header.
bool IdentifierNames(BYTE identifier, int tag, int tag_class) noexcept {
  constexpr BYTE kClassBits = 0xC0;
  constexpr BYTE kConstructedBit = 0x20;
  constexpr BYTE kTagBits = 0x1F;
  return (identifier & kClassBits) == tag_class && (identifier & kTagBits) == tag &&
         HasDerForm((identifier & kConstructedBit) != 0, tag, tag_class);
}

constexpr int kLongTagForm = 0x1F;

}  // namespace

bool DerReader::NextHasTag(int tag, int tag_class) const {
  if (tag >= kLongTagForm) {
    const DerElement element = Peek();
    return element.tag == tag && element.tag_class == tag_class &&
           HasDerForm(element.constructed, tag, tag_class);
  }
  return IdentifierNames(rest_[0], tag, tag_class);
}

DerElement DerReader::Peek() const {
  Require(!rest_.empty(), CRYPT_E_ASN1_EOD);
  const unsigned char* cursor = rest_.data();
  long length = 0;
  int tag = 0;
  int tag_class = 0;
  const int result =
      ASN1_get_object(&cursor, &length, &tag, &tag_class, static_cast<long>(rest_.size()));
  if ((result & kDecodeError) != 0) throw PlatformError(HeaderFailure());
  // DER has definite lengths only.
  Require((result & kIndefiniteLength) == 0, CRYPT_E_ASN1_CORRUPT);
  const auto header = static_cast<std::size_t>(cursor - rest_.data());
  const auto size = static_cast<std::size_t>(length);
  return DerElement{
      .tag = tag,
      .tag_class = tag_class,
      .constructed = (result & V_ASN1_CONSTRUCTED) != 0,
      .whole = rest_.first(header + size),
      .content = rest_.subspan(header, size),
  };
}

DerElement DerReader::Next() {
  DerElement element = Peek();
  rest_ = rest_.subspan(element.whole.size());
  return element;
}

DerElement DerReader::Expect(int tag, int tag_class) {
  // The tag is judged before the length, so bytes of another kind are a wrong tag even when
  // their "length" runs past the end.
  Require(!rest_.empty(), CRYPT_E_ASN1_EOD);
  Require(NextHasTag(tag, tag_class), CRYPT_E_ASN1_BADTAG);
  return Next();
}

std::optional<DerElement> DerReader::NextIf(int tag, int tag_class) {
  if (AtEnd() || !NextHasTag(tag, tag_class)) return std::nullopt;
  return Next();
}

void DerReader::ExpectEnd() const {
  Require(AtEnd(), CRYPT_E_ASN1_CORRUPT);
}

}  // namespace cryptoapi
