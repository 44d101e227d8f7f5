// The container certificate: the certificate that a key container keeps with its signature key,
// or with its exchange key when it has no signature key.
#ifndef QLSIGN_CONTAINERS_CONTAINER_CERTIFICATE_H
#define QLSIGN_CONTAINERS_CONTAINER_CERTIFICATE_H

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::containers {

// A new context of the certificate stored with the container's key, or an empty owner when the
// container cannot be opened, has neither key, its key has no certificate, or the bytes are no
// certificate. The container is opened with flags 0: the provider may ask the user.
[[nodiscard]] platform::ScopedPCCERT_CONTEXT ReadContainerCertificate(const WCHAR* containerName,
                                                                      const WCHAR* providerName);

}  // namespace qlsign::containers

#endif  // QLSIGN_CONTAINERS_CONTAINER_CERTIFICATE_H
