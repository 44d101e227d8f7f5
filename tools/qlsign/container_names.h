// The names of a provider's key containers, as the platform enumerates them.
#ifndef QLSIGN_TOOL_CONTAINER_NAMES_H
#define QLSIGN_TOOL_CONTAINER_NAMES_H

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qlsign::tool {

// Hands each container name of the open context `enumeration` to `visit`, in the platform's
// order; true when the list came to its end (ERROR_NO_MORE_ITEMS), false when it broke off.
bool ForEachContainerName(HCRYPTPROV enumeration, const std::function<void(const char*)>& visit);

// The containers of `provider` (PROV_RSA_FULL; the default one for null), in the platform's
// order; none when the provider cannot be had.
[[nodiscard]] std::vector<std::string> ContainerNames(LPCWSTR provider);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_CONTAINER_NAMES_H
