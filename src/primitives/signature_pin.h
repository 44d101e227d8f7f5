// The signature PIN of a personal-store certificate's key container: handed to the container's
// provider, whose verdict is the result. Nothing is signed and nothing of the PIN is kept.
#ifndef QLSIGN_PRIMITIVES_SIGNATURE_PIN_H
#define QLSIGN_PRIMITIVES_SIGNATURE_PIN_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

// 1 when the provider of the key container named by the key provider info of the first
// certificate in store order whose serial text equals `serial` accepts `pin` (null or not) as
// its signature PIN; 0 when it refuses it or the certificate or its container cannot be reached.
// The container is opened silently: no provider asks the user anything.
[[nodiscard]] std::int32_t VerifyCertPin(const WCHAR* serial, const WCHAR* pin);

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_SIGNATURE_PIN_H
