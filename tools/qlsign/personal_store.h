// The current user's personal store, as every command that reads or changes it opens it.
#ifndef QLSIGN_TOOL_PERSONAL_STORE_H
#define QLSIGN_TOOL_PERSONAL_STORE_H

#include "platform/owners.h"

namespace qlsign::tool {

// "MY" of the current user, closed when the owner goes; empty, with the platform's last error,
// when it does not open.
[[nodiscard]] platform::ScopedHCERTSTORE OpenPersonalStore() noexcept;

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PERSONAL_STORE_H
