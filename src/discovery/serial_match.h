// Finding a certificate by its serial text: the text is formed in a serial buffer of the call and
// compared with the caller's code unit by code unit, terminator included, case-sensitively.
#ifndef QLSIGN_DISCOVERY_SERIAL_MATCH_H
#define QLSIGN_DISCOVERY_SERIAL_MATCH_H

#include <span>

#include "platform/certificate_walk.h"
#include "platform/platform.h"

namespace qlsign::discovery {

// The working serial buffer of most lookups. A serial text that does not fit its buffer (here a
// serial number of more than 63 bytes) matches nothing, so a cut text never names a certificate.
inline constexpr DWORD kWorkingSerialChars = 128;

// Compared in the working serial buffer.
[[nodiscard]] bool CarriesSerialText(PCCERT_CONTEXT certificate, const WCHAR* serial);
// Compared in `serialBuffer`, which the comparison overwrites.
[[nodiscard]] bool CarriesSerialText(PCCERT_CONTEXT certificate, const WCHAR* serial,
                                     std::span<WCHAR> serialBuffer);

// Moves the walk on to the first certificate whose serial text equals `serial`; false when the
// walk ends without one.
[[nodiscard]] bool WalkToSerialText(platform::CertificateWalk& walk, const WCHAR* serial);
[[nodiscard]] bool WalkToSerialText(platform::CertificateWalk& walk, const WCHAR* serial,
                                    std::span<WCHAR> serialBuffer);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_SERIAL_MATCH_H
