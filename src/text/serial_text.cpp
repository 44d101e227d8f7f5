/*
 * Turns a certificate's serial number into hex text in a buffer the caller owns. The size function
 * and the writer's fit check share one formula, so a buffer sized by the first is big enough for
 * the second.
 */
#include "text/serial_text.h"

#include <algorithm>

namespace qlsign::text {

std::size_t SerialTextChars(const CRYPT_INTEGER_BLOB& serial) noexcept {
  return 2 * static_cast<std::size_t>(serial.cbData) + 1;
}

WCHAR* WriteSerialText(PCCERT_CONTEXT certificate, WCHAR* buffer,
                       std::size_t bufferChars) noexcept {
  static constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  if (buffer == nullptr || SerialTextChars(serial) > bufferChars) return nullptr;

  // Also supplies the terminator: the loop below fills 2n of at least 2n + 1 characters.
  std::fill_n(buffer, bufferChars, WCHAR{0});
  // The platform holds the least significant byte first; the text starts with the most.
  WCHAR* out = buffer;
  // Runs from n - 1 down to 0: held bytes 34 12 become "1234".
  for (DWORD held = serial.cbData; held-- > 0;) {
    *out++ = static_cast<WCHAR>(kUpperHexDigits[serial.pbData[held] >> 4]);
    *out++ = static_cast<WCHAR>(kUpperHexDigits[serial.pbData[held] & 0x0F]);
  }
  return buffer;
}

}  // namespace qlsign::text
