// Names of new containers that no one chose: random (version 4) GUIDs as the platform writes
// them, {XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}.
#ifndef CRYPTOAPI_SRC_RANDOM_GUID_H
#define CRYPTOAPI_SRC_RANDOM_GUID_H

#include <string>

namespace cryptoapi {

[[nodiscard]] std::u16string RandomGuidText();

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_RANDOM_GUID_H
