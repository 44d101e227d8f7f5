/*
 * Passes the raw handle of one CryptAcquireContextW call straight into its owner, so a failed call
 * returns an empty owner.
 */
#include "provider_context.h"

namespace qlsign::tool {

platform::ScopedHCRYPTPROV AcquireContext(LPCWSTR container, LPCWSTR provider, DWORD providerType,
                                          DWORD flags) noexcept {
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, container, provider, providerType, flags)) return {};
  return platform::ScopedHCRYPTPROV(handle);
}

}  // namespace qlsign::tool
