// Finding an exchange certificate by its subject: the subject's name text is formed in 512
// characters (a longer name is cut to 511) and compared with the caller's code unit by code unit,
// terminator included, case-sensitively.
#ifndef QLSIGN_DISCOVERY_EXCHANGE_CERTIFICATE_MATCH_H
#define QLSIGN_DISCOVERY_EXCHANGE_CERTIFICATE_MATCH_H

#include "platform/platform.h"

namespace qlsign::discovery {

// An exchange certificate (key or data encipherment) whose subject name text can be formed and
// equals `subject`.
[[nodiscard]] bool IsExchangeCertificateOf(PCCERT_CONTEXT certificate, const WCHAR* subject);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_EXCHANGE_CERTIFICATE_MATCH_H
