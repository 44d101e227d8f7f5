// Provider and MD5 hash handles that the caller owns from creation to destruction.
#ifndef QLSIGN_PRIMITIVES_PROVIDER_HANDLES_H
#define QLSIGN_PRIMITIVES_PROVIDER_HANDLES_H

#include <cstdint>

#include "platform/platform.h"

namespace qlsign::primitives {

// The caller's algorithm code for MD5, the only one accepted.
inline constexpr std::int32_t kHashAlgorithmMd5 = 1;

// A verification-only context of the default AES provider, written to `providerOut` on success.
[[nodiscard]] BOOL CreateProviderHandle(HCRYPTPROV* providerOut);
[[nodiscard]] BOOL CreateHashHandle(std::int32_t algorithm, HCRYPTPROV provider,
                                    HCRYPTHASH* hashOut);
// Always 1: releasing is the caller's last word on the handle, whatever the platform says.
[[nodiscard]] BOOL DestroyProviderHandle(HCRYPTPROV provider);
[[nodiscard]] BOOL DestroyHashHandle(HCRYPTHASH hash);

}  // namespace qlsign::primitives

#endif  // QLSIGN_PRIMITIVES_PROVIDER_HANDLES_H
