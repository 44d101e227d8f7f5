#include "containers/container_scan.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/thread_code_page.h"

namespace qlsign::containers {
namespace {

using NameBuffer = std::array<BYTE, kContainerNameBytes>;

// One name query, the size set back to the whole buffer first. A name is taken only when it and
// its terminator lie inside the buffer: a provider that reports success with a larger size (Wine
// does, leaving the buffer as it was) has a name that does not fit, which ends the scan as the
// failure a provider reports for it (ERROR_MORE_DATA) does.
[[nodiscard]] bool QueryName(HCRYPTPROV context, NameBuffer& buffer, DWORD flags) {
  DWORD size = kContainerNameBytes;
  if (CryptGetProvParam(context, PP_ENUMCONTAINERS, buffer.data(), &size, flags) != TRUE) {
    return false;
  }
  if (size > kContainerNameBytes) return false;
  return std::memchr(buffer.data(), 0, buffer.size()) != nullptr;
}

}  // namespace

ContainerScan::ContainerScan(const WCHAR* providerName) noexcept {
  HCRYPTPROV acquired = 0;
  if (CryptAcquireContextW(&acquired, nullptr, providerName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ==
      TRUE) {
    context_.reset(acquired);
  }
}

void ContainerScan::Run(const ContainerStep& step) const {
  if (!context_) return;
  NameBuffer buffer{};
  for (DWORD flags = CRYPT_FIRST; QueryName(context_.get(), buffer, flags); flags = CRYPT_NEXT) {
    const std::basic_string<WCHAR> name =
        platform::WideFromThreadCodePage(reinterpret_cast<const char*>(buffer.data()));
    if (step(name.c_str()) == ScanStep::kStop) return;
  }
}

}  // namespace qlsign::containers
