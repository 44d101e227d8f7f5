// Deletion of every key container of a provider whose container certificate carries a serial.
#ifndef QLSIGN_CONTAINERS_SIGNING_CONTAINER_DELETION_H
#define QLSIGN_CONTAINERS_SIGNING_CONTAINER_DELETION_H

#include "platform/platform.h"

namespace qlsign::containers {

// Deletes each container of the provider whose container certificate's serial text equals
// `serial`. TRUE when the provider could be opened for the scan, whatever was deleted; FALSE
// when it could not.
BOOL DeleteSigningContainers(const WCHAR* serial, const WCHAR* providerName);

}  // namespace qlsign::containers

#endif  // QLSIGN_CONTAINERS_SIGNING_CONTAINER_DELETION_H
