// The key-usage byte and the two usage classes it decides.
#ifndef QLSIGN_TEXT_KEY_USAGE_H
#define QLSIGN_TEXT_KEY_USAGE_H

#include "platform/platform.h"

namespace qlsign::text {

// The first byte of the certificate's key-usage bits; 0 when it has none or they cannot be read.
[[nodiscard]] BYTE KeyUsageByte(const CERT_INFO* certificateInfo) noexcept;

// Digital signature.
[[nodiscard]] constexpr bool IsSigningCertificate(BYTE keyUsage) noexcept {
  return (keyUsage & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
}

// Key or data encipherment.
[[nodiscard]] constexpr bool IsExchangeCertificate(BYTE keyUsage) noexcept {
  return (keyUsage & (CERT_KEY_ENCIPHERMENT_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE)) != 0;
}

}  // namespace qlsign::text

#endif  // QLSIGN_TEXT_KEY_USAGE_H
