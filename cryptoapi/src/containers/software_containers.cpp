#include "containers/software_containers.h"

#include "containers/container_file.h"
#include "containers/temporary_containers.h"

namespace cryptoapi {

std::shared_ptr<const KeyContainers> SoftwareContainerFolder() {
  return std::make_shared<ContainerFolder>(u"software");
}

std::shared_ptr<const KeyContainers> SoftwareContainersHolding(std::u16string_view name) {
  std::shared_ptr<const KeyContainers> temporary = FindTemporaryContainer(name);
  return temporary != nullptr ? temporary : SoftwareContainerFolder();
}

}  // namespace cryptoapi
