/*
 * Walks the platform's list of a provider's key containers. ForEachContainerName uses a context
 * the caller has opened, and ContainerNames opens a silent one of its own and collects the names
 * through it.
 */
#include "container_names.h"

#include "platform/owners.h"
#include "provider_context.h"

namespace qlsign::tool {

bool ForEachContainerName(HCRYPTPROV enumeration, const std::function<void(const char*)>& visit) {
  std::vector<BYTE> name;
  for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
    DWORD size = 0;
    // The size query gives the longest name, so no name is cut short.
    if (!CryptGetProvParam(enumeration, PP_ENUMCONTAINERS, nullptr, &size, flags)) break;
    name.resize(size);
    if (!CryptGetProvParam(enumeration, PP_ENUMCONTAINERS, name.data(), &size, flags)) break;
    visit(reinterpret_cast<const char*>(name.data()));
  }
  // Reads the error of the CryptGetProvParam call that ended the loop. One always runs after
  // `visit`, so errors from inside `visit` do not show here.
  return GetLastError() == ERROR_NO_MORE_ITEMS;
}

std::vector<std::string> ContainerNames(LPCWSTR provider) {
  std::vector<std::string> names;
  const platform::ScopedHCRYPTPROV enumeration =
      AcquireContext(nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
  if (!enumeration) return names;
  ForEachContainerName(enumeration.get(), [&names](const char* name) { names.emplace_back(name); });
  return names;
}

}  // namespace qlsign::tool
