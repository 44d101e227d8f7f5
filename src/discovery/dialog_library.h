// The first-use state of the selection dialog, the one state the library keeps between calls:
// the dialog library, loaded by the first call in the process and never unloaded, and the address
// of its selection function once it has been found.
#ifndef QLSIGN_DISCOVERY_DIALOG_LIBRARY_H
#define QLSIGN_DISCOVERY_DIALOG_LIBRARY_H

#include "platform/certificate_selection.h"

namespace qlsign::discovery {

// The dialog library's module, or null when it could not be loaded. Only the first call in the
// process tries to load it; every caller, on any thread, sees that one outcome whole.
[[nodiscard]] HMODULE DialogLibrary() noexcept;

// CertSelectCertificateW of `library` (not null), or null while it is not found; a call after a
// failed lookup looks again.
[[nodiscard]] platform::CertSelectCertificateWFunction SelectCertificateFunction(
    HMODULE library) noexcept;

}  // namespace qlsign::discovery

#endif  // QLSIGN_DISCOVERY_DIALOG_LIBRARY_H
