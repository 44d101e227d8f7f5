// The filter the selection dialog asks about each certificate of the personal store. Its pattern
// rule is its own: "*" is a literal character, and the subject's name may match as well as the
// issuer's.
#ifndef QLSIGN_DISCOVERY_SELECTION_FILTER_H
#define QLSIGN_DISCOVERY_SELECTION_FILTER_H

#include "platform/certificate_selection.h"

namespace qlsign::discovery {

// Shows (TRUE) a signing certificate when `customData`, the issuer pattern as a wide text
// pointer, is null or empty, or occurs case-sensitively in the issuer's or else the subject's
// name text (each cut to 2047 characters). The last two arguments are the dialog's and unused.
BOOL WINAPI SelectionFilter(PCCERT_CONTEXT certificate, LPARAM customData, DWORD flags,
                            DWORD displayWell) noexcept;

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_SELECTION_FILTER_H
