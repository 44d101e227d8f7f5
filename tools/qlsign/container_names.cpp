#include "container_names.h"

#include "platform/owners.h"
#include "provider_context.h"

namespace qlsign::tool {

std::vector<std::string> ContainerNames(LPCWSTR provider) {
  std::vector<std::string> names;
  const platform::ScopedHCRYPTPROV enumeration =
      AcquireContext(nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
  if (!enumeration) return names;
  std::vector<BYTE> name;
  for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
    DWORD size = 0;
    // The size query gives the longest name, so no name is cut short.
    if (!CryptGetProvParam(enumeration.get(), PP_ENUMCONTAINERS, nullptr, &size, flags)) break;
    name.resize(size);
    if (!CryptGetProvParam(enumeration.get(), PP_ENUMCONTAINERS, name.data(), &size, flags)) break;
    names.emplace_back(reinterpret_cast<const char*>(name.data()));
  }
  return names;
}

}  // namespace qlsign::tool
