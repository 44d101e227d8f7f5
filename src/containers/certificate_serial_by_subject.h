// The serial text of the first exchange certificate, among a provider's container certificates,
// whose subject's name text is a given text.
#ifndef QLSIGN_CONTAINERS_CERTIFICATE_SERIAL_BY_SUBJECT_H
#define QLSIGN_CONTAINERS_CERTIFICATE_SERIAL_BY_SUBJECT_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::containers {

// The length of the serial text written into `serialOut`, or -1 (`serialOut` untouched) when
// `subject` is null, no container of the provider (null: the default one) holds such a
// certificate, or the first that does has a serial text that does not fit `serialOutChars`.
std::int32_t GetCertSerialBySubject(const WCHAR* providerName, const WCHAR* subject,
                                    WCHAR* serialOut, std::int32_t serialOutChars);

}  // namespace qlsign::containers

#endif  // QLSIGN_CONTAINERS_CERTIFICATE_SERIAL_BY_SUBJECT_H
