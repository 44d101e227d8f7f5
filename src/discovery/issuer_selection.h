// The first signing certificate of the personal store whose issuer an issuer pattern accepts, and
// the number of such certificates.
#ifndef QLSIGN_DISCOVERY_ISSUER_SELECTION_H
#define QLSIGN_DISCOVERY_ISSUER_SELECTION_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::discovery {

// `serialOut` holding the serial text of the first qualifying certificate in store order, or
// null (`serialOut` untouched) when none qualifies, the store cannot be opened, or the serial
// text does not fit `serialOutChars` characters.
WCHAR* SelectFirstCertForIssuer(const WCHAR* issuerPattern, WCHAR* serialOut,
                                std::int32_t serialOutChars);

// The number of qualifying certificates; 0 when the store cannot be opened.
std::int32_t GetCertCountForIssuerFromMy(const WCHAR* issuerPattern);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_ISSUER_SELECTION_H
