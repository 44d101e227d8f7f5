// How the administration commands show a certificate of the platform: its serial text and its
// common names, read through the platform's calls.
#ifndef QLSIGN_TOOL_CERTIFICATE_TEXT_H
#define QLSIGN_TOOL_CERTIFICATE_TEXT_H

#include <string>

#include "platform/platform.h"

namespace qlsign::tool {

// Uppercase hex, most significant byte first: the text the library names certificates by.
[[nodiscard]] std::string SerialText(PCCERT_CONTEXT certificate);

// The subject's common name, or with CERT_NAME_ISSUER_FLAG the issuer's; empty when none.
[[nodiscard]] std::string CommonName(PCCERT_CONTEXT certificate, DWORD flags = 0);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_CERTIFICATE_TEXT_H
