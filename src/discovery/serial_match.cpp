#include "discovery/serial_match.h"

#include <array>
#include <string_view>

#include "text/serial_text.h"

namespace qlsign::discovery {

bool CarriesSerialText(PCCERT_CONTEXT certificate, const WCHAR* serial) {
  std::array<WCHAR, kWorkingSerialChars> serialText;
  if (text::WriteSerialText(certificate, serialText.data(), serialText.size()) == nullptr) {
    return false;
  }
  return std::basic_string_view<WCHAR>(serialText.data()) == std::basic_string_view<WCHAR>(serial);
}

bool WalkToSerialText(platform::CertificateWalk& walk, const WCHAR* serial) {
  while (walk.Next()) {
    if (CarriesSerialText(walk.current(), serial)) return true;
  }
  return false;
}

}  // namespace qlsign::discovery
