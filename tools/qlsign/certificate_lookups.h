// The personal store's lookups by serial text and by subject, as the commands use them: each
// hands back what it found whole, through the exports' own size rules.
#ifndef QLSIGN_TOOL_CERTIFICATE_LOOKUPS_H
#define QLSIGN_TOOL_CERTIFICATE_LOOKUPS_H

#include <optional>

#include "library_client.h"
#include "utf16.h"

namespace qlsign::tool {

// The DER of the first certificate whose serial text is `serial`; nothing when none has it.
[[nodiscard]] std::optional<Bytes> CertificateBySerial(const WideText& serial);
// That certificate's subject name text ("C=DE, O=..., CN=..."); nothing when none has it.
[[nodiscard]] std::optional<WideText> SubjectBySerial(const WideText& serial);
// The DER of the first exchange certificate whose subject name text is `subject`, exactly.
[[nodiscard]] std::optional<Bytes> ExchangeCertificateBySubject(const WideText& subject);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_CERTIFICATE_LOOKUPS_H
