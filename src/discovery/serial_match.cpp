/*
 * Compares a certificate's serial text with the caller's, for one certificate or along a walk. The
 * overloads without a buffer supply one from the stack and pass on to those that take it.
 */
#include "discovery/serial_match.h"

#include <array>
#include <string_view>

#include "text/serial_text.h"

namespace qlsign::discovery {

bool CarriesSerialText(PCCERT_CONTEXT certificate, const WCHAR* serial) {
  // Needs no clearing: the text is read only after it has been written successfully.
  std::array<WCHAR, kWorkingSerialChars> serialText;
  return CarriesSerialText(certificate, serial, serialText);
}

bool CarriesSerialText(PCCERT_CONTEXT certificate, const WCHAR* serial,
                       std::span<WCHAR> serialBuffer) {
  if (text::WriteSerialText(certificate, serialBuffer.data(), serialBuffer.size()) == nullptr) {
    return false;
  }
  return std::basic_string_view<WCHAR>(serialBuffer.data()) ==
         std::basic_string_view<WCHAR>(serial);
}

bool WalkToSerialText(platform::CertificateWalk& walk, const WCHAR* serial) {
  std::array<WCHAR, kWorkingSerialChars> serialText;
  return WalkToSerialText(walk, serial, serialText);
}

bool WalkToSerialText(platform::CertificateWalk& walk, const WCHAR* serial,
                      std::span<WCHAR> serialBuffer) {
  while (walk.Next()) {
    // On a match the walk stays where it is, so walk.current() is the certificate found and
    // `serialBuffer` holds its serial text.
    if (CarriesSerialText(walk.current(), serial, serialBuffer)) return true;
  }
  return false;
}

}  // namespace qlsign::discovery
