// The signing certificates of the personal store whose subject or issuer common name an issuer
// pattern accepts, as one certificate list text.
#ifndef QLSIGN_DISCOVERY_SIGNING_CERTIFICATE_LIST_H
#define QLSIGN_DISCOVERY_SIGNING_CERTIFICATE_LIST_H

#include "platform/platform.h"

namespace qlsign::discovery {

// `listOut` holding the list when at least one certificate is listed; null otherwise, with
// `listOut` (when not null) holding the empty text. Throws std::bad_alloc when the list cannot
// grow; everything acquired is released on that path too.
WCHAR* GetMyCertList(const WCHAR* issuerPattern, WCHAR* listOut);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_SIGNING_CERTIFICATE_LIST_H
