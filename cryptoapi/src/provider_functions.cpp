// CryptAcquireContextW and CryptReleaseContext.
#include <memory>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "platform_error.h"
#include "process_handles.h"
#include "provider_context.h"
#include "provider_registry.h"

namespace cryptoapi {

namespace {

constexpr DWORD kKnownAcquireFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                     CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

// Provider types run from 1 to 999; a type in that range that no provider serves is undefined.
constexpr DWORD kLargestProviderType = 999;

void RequireProvider(LPCWSTR name, DWORD type) {
  Require(type >= 1 && type <= kLargestProviderType, NTE_BAD_PROV_TYPE);
  Require(IsKnownProviderType(type), NTE_PROV_TYPE_NOT_DEF);
  switch (FindProvider(name, type)) {
    case ProviderMatch::kFound:
      return;
    case ProviderMatch::kWrongType:
      throw PlatformError(NTE_PROV_TYPE_NO_MATCH);
    case ProviderMatch::kUnknown:
      throw PlatformError(NTE_KEYSET_NOT_DEF);
  }
}

// Only contexts without a key container are served so far; a container name is refused with
// them, as the platform documents that it must be null.
void RequireVerifyContext(LPCWSTR container, DWORD flags) {
  Require((flags & ~DWORD{CRYPT_SILENT}) == CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET);
  Require(container == nullptr || *container == u'\0', NTE_BAD_FLAGS);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                               LPCWSTR szProvider, DWORD dwProvType,
                                               DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(phProv != nullptr, ERROR_INVALID_PARAMETER);
    Require((dwFlags & ~kKnownAcquireFlags) == 0, NTE_BAD_FLAGS);
    RequireProvider(szProvider, dwProvType);
    RequireVerifyContext(szContainer, dwFlags);
    *phProv =
        AddHandle(std::make_shared<ProviderContext>(dwProvType, (dwFlags & CRYPT_SILENT) != 0));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  return RunEntryPoint([&] {
    // Handle 0 gets ERROR_INVALID_PARAMETER like every bad handle (Windows documents and Wine
    // reports NTE_BAD_UID for 0 here; we keep one code for all bad handles).
    // Non-zero flags fail, but the context is released all the same, as the platform documents.
    RemoveHandle<ProviderContext>(hProv);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
  });
}

}  // extern "C"
