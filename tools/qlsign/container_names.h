// The names of a provider's key containers, as the platform enumerates them.
#ifndef QLSIGN_TOOL_CONTAINER_NAMES_H
#define QLSIGN_TOOL_CONTAINER_NAMES_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qlsign::tool {

// The containers of `provider` (PROV_RSA_FULL; the default one for null), in the platform's
// order; none when the provider cannot be had.
[[nodiscard]] std::vector<std::string> ContainerNames(LPCWSTR provider);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_CONTAINER_NAMES_H
