// A forward reader over DER elements, one tag-length-value at a time, on OpenSSL's ASN.1 header
// decoder. Certificates are read with it field by field, never decoded whole (see
// certificate_decoder.h).
#ifndef CRYPTOAPI_SRC_DER_READER_H
#define CRYPTOAPI_SRC_DER_READER_H

#include <optional>
#include <span>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

struct DerElement {
  int tag = 0;
  int tag_class = 0;  // V_ASN1_UNIVERSAL, V_ASN1_CONTEXT_SPECIFIC, ...
  bool constructed = false;
  std::span<const BYTE> whole;    // header and content
  std::span<const BYTE> content;  // content octets only
};

// Failures are PlatformErrors with the platform's codes: CRYPT_E_ASN1_EOD when the bytes end
// inside an element, CRYPT_E_ASN1_BADTAG for an unexpected tag, CRYPT_E_ASN1_CORRUPT otherwise.
class DerReader {
 public:
  explicit DerReader(std::span<const BYTE> bytes) noexcept : rest_(bytes) {}

  [[nodiscard]] bool AtEnd() const noexcept { return rest_.empty(); }

  // The next element, without consuming it.
  [[nodiscard]] DerElement Peek() const;
  // The next element, consumed.
  DerElement Next();
  // The next element, which must have `tag` in `tag_class`.
  DerElement Expect(int tag, int tag_class);
  // The next element when it has `tag` in `tag_class` (consumed), else nothing.
  std::optional<DerElement> NextIf(int tag, int tag_class);
  // Fails unless every byte has been read.
  void ExpectEnd() const;

 private:
  // Whether the next element (there is one) has `tag` in `tag_class`.
  [[nodiscard]] bool NextHasTag(int tag, int tag_class) const;

  std::span<const BYTE> rest_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_DER_READER_H
