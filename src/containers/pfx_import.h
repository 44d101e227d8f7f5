// PKCS #12 import into a named provider: the private key of each certificate of the file, with
// the certificate attached, moves into a new key container of the provider.
#ifndef QLSIGN_CONTAINERS_PFX_IMPORT_H
#define QLSIGN_CONTAINERS_PFX_IMPORT_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::containers {

// TRUE when at least one certificate was imported with its key. The certificates are taken in
// the platform's order of the file's temporary store; the first that cannot be imported ends the
// import.
BOOL ImportEncryptionCart(const std::uint8_t* pfx, std::int32_t pfxLen, const WCHAR* password,
                          const WCHAR* providerName);

}  // namespace qlsign::containers

#endif  // QLSIGN_CONTAINERS_PFX_IMPORT_H
