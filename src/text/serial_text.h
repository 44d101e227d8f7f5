// The serial text: a certificate's serial number, most significant byte first, as two uppercase
// hex digits per byte, terminated.
#ifndef QLSIGN_TEXT_SERIAL_TEXT_H
#define QLSIGN_TEXT_SERIAL_TEXT_H

#include <cstddef>

#include "platform/platform.h"

namespace qlsign::text {

// The characters a serial number's text needs with its terminator: 2n + 1.
[[nodiscard]] std::size_t SerialTextChars(const CRYPT_INTEGER_BLOB& serial) noexcept;

// Clears all `bufferChars` characters of `buffer` and writes the certificate's serial text from
// its start. A text that does not fit is not written at all: the result is null and the buffer
// untouched; otherwise the result is `buffer`.
WCHAR* WriteSerialText(PCCERT_CONTEXT certificate, WCHAR* buffer, std::size_t bufferChars) noexcept;

}  // namespace qlsign::text

#endif  // QLSIGN_TEXT_SERIAL_TEXT_H
