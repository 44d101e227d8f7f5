// The user's choice of a signing certificate of the personal store in the platform's selection
// dialog, optionally narrowed by an issuer pattern, as its serial text.
#ifndef QLSIGN_DISCOVERY_CERTIFICATE_DIALOG_H
#define QLSIGN_DISCOVERY_CERTIFICATE_DIALOG_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::discovery {

// The library's constant empty text (one terminator): the result whenever nothing was chosen.
// Callers neither write to it nor free it.
[[nodiscard]] WCHAR* EmptyDialogResult() noexcept;

// `serialOut`, cleared and holding the chosen certificate's serial text; otherwise the empty
// result with `serialOut` untouched: no dialog library or function, no personal store, nothing
// chosen, or a serial text that does not fit `serialOutChars` characters.
WCHAR* SelectCertForIssuerDialog(HWND parentWindow, const WCHAR* issuerPattern, WCHAR* serialOut,
                                 std::int32_t serialOutChars) noexcept;

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_CERTIFICATE_DIALOG_H
