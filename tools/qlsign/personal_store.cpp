#include "personal_store.h"

#include "platform/certificate_walk.h"
#include "platform/platform.h"

namespace qlsign::tool {

platform::ScopedHCERTSTORE OpenPersonalStore() noexcept {
  return platform::ScopedHCERTSTORE(CertOpenSystemStoreW(0, platform::kPersonalStoreName));
}

}  // namespace qlsign::tool
