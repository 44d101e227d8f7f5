// A context of a provider, acquired into its owner.
#ifndef QLSIGN_TOOL_PROVIDER_CONTEXT_H
#define QLSIGN_TOOL_PROVIDER_CONTEXT_H

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::tool {

// CryptAcquireContextW with these arguments; empty, with the platform's last error, when the
// provider or the container cannot be had.
[[nodiscard]] platform::ScopedHCRYPTPROV AcquireContext(LPCWSTR container, LPCWSTR provider,
                                                        DWORD providerType, DWORD flags) noexcept;

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PROVIDER_CONTEXT_H
