// Where the software provider keeps a container: the temporary containers of PKCS #12 imports
// (in memory, see temporary_containers.h) are looked up first, then the provider's folder, one
// set on disk for all its names and both types, as the platform's software providers share
// theirs.
#ifndef CRYPTOAPI_SRC_SOFTWARE_CONTAINERS_H
#define CRYPTOAPI_SRC_SOFTWARE_CONTAINERS_H

#include <memory>
#include <string_view>

#include "containers/key_containers.h"

namespace cryptoapi {

// The provider's containers on disk.
[[nodiscard]] std::shared_ptr<const KeyContainers> SoftwareContainerFolder();

// The containers that hold `name` if it is a live temporary container, else the folder.
[[nodiscard]] std::shared_ptr<const KeyContainers> SoftwareContainersHolding(
    std::u16string_view name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SOFTWARE_CONTAINERS_H
