// The certificate of the personal store with a given serial text, as a context of its own that
// outlives the store: how bare signing finds its signer.
#ifndef QLSIGN_DISCOVERY_CERTIFICATE_BY_SERIAL_H
#define QLSIGN_DISCOVERY_CERTIFICATE_BY_SERIAL_H

#include <cstdint>

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::discovery {

// The first certificate in store order whose serial text equals `serial`: its DER length, and in
// `certificateOut` a new context made from its encoded bytes (empty when the platform refuses to
// make one), which carries none of the store certificate's properties. -1 when `serial` is null,
// the store cannot be opened or nothing matches; `certificateOut` is then left as it was.
std::int32_t FindCertificateBySerial(const WCHAR* serial,
                                     platform::ScopedPCCERT_CONTEXT& certificateOut);

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_CERTIFICATE_BY_SERIAL_H
