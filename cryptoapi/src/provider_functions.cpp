// CryptAcquireContextW, CryptReleaseContext and CryptGetProvParam.
#include <memory>
#include <span>
#include <string>

#include "container_names.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "parameter_output.h"
#include "platform_error.h"
#include "process_handles.h"
#include "provider_context.h"
#include "provider_registry.h"
#include "software_containers.h"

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

bool IsEmpty(LPCWSTR text) noexcept {
  return text == nullptr || *text == u'\0';
}

// A verification context takes no other flag than CRYPT_SILENT, and no container name, as the
// platform documents that it must be null.
std::shared_ptr<ProviderContext> AcquireVerifyContext(LPCWSTR container, DWORD type, DWORD flags) {
  Require((flags & ~DWORD{CRYPT_SILENT}) == CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET);
  Require(IsEmpty(container), NTE_BAD_FLAGS);
  return std::make_shared<ProviderContext>(type, (flags & CRYPT_SILENT) != 0,
                                           &SoftwareContainerFolder);
}

// Flags 0 opens the container, CRYPT_NEWKEYSET makes it; a null or empty name means the user's
// default container. Machine key sets are not served.
std::shared_ptr<ProviderContext> AcquireContainerContext(LPCWSTR container, DWORD type,
                                                         DWORD flags) {
  Require((flags & CRYPT_MACHINE_KEYSET) == 0, NTE_BAD_FLAGS);
  const std::u16string name = IsEmpty(container) ? DefaultContainerName() : container;
  std::shared_ptr<const KeyContainers> containers = SoftwareContainersHolding(name);
  if ((flags & CRYPT_NEWKEYSET) != 0) {
    containers->Create(name);
  } else {
    (void)containers->Read(name);
  }
  return std::make_shared<ProviderContext>(type, (flags & CRYPT_SILENT) != 0, std::move(containers),
                                           name);
}

void DeleteContainer(LPCWSTR container, DWORD flags) {
  Require((flags & (CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET)) == 0, NTE_BAD_FLAGS);
  const std::u16string name = IsEmpty(container) ? DefaultContainerName() : container;
  SoftwareContainersHolding(name)->Remove(name);
}

void WriteText(const std::string& text, BYTE* pbData, DWORD* pdwDataLen) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  WriteParameter(std::span<const BYTE>(bytes, text.size() + 1), pbData, pdwDataLen);
}

// One name per call, with its zero; ERROR_NO_MORE_ITEMS at the end. A short buffer gets
// ERROR_MORE_DATA and the size, and the same name comes again. A null buffer asks for the size
// of the longest name of the scan, as the platform's software provider answers, so one buffer of
// that size takes every name.
void EnumerateContainers(ProviderContext& provider, BYTE* pbData, DWORD* pdwDataLen,
                         DWORD dwFlags) {
  Require(dwFlags == 0 || dwFlags == CRYPT_FIRST || dwFlags == CRYPT_NEXT, NTE_BAD_FLAGS);
  const bool restart = dwFlags == CRYPT_FIRST;
  if (pbData == nullptr) {
    const std::optional<DWORD> longest = provider.LongestContainerName(restart);
    Require(longest.has_value(), ERROR_NO_MORE_ITEMS);
    *pdwDataLen = *longest;
    return;
  }
  const bool offered = provider.OfferNextContainerName(restart, [&](std::string_view name) {
    WriteParameter(std::span(reinterpret_cast<const BYTE*>(name.data()), name.size()), pbData,
                   pdwDataLen);
  });
  Require(offered, ERROR_NO_MORE_ITEMS);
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
    if ((dwFlags & CRYPT_VERIFYCONTEXT) != 0) {
      *phProv = AddHandle(AcquireVerifyContext(szContainer, dwProvType, dwFlags));
    } else if ((dwFlags & CRYPT_DELETEKEYSET) != 0) {
      DeleteContainer(szContainer, dwFlags);
      // No context results; the platform leaves 0 in the caller's slot.
      *phProv = 0;
    } else {
      *phProv = AddHandle(AcquireContainerContext(szContainer, dwProvType, dwFlags));
    }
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

CRYPTOAPI_API BOOL WINAPI CryptGetProvParam(HCRYPTPROV hProv, DWORD dwParam, BYTE* pbData,
                                            DWORD* pdwDataLen, DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    if (dwParam == PP_ENUMCONTAINERS) {
      return EnumerateContainers(*provider, pbData, pdwDataLen, dwFlags);
    }
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    switch (dwParam) {
      case PP_NAME:
        return WriteText(NarrowName(QLSIGN_SOFTWARE_PROV), pbData, pdwDataLen);
      case PP_CONTAINER:
        // A verification context has no container.
        Require(provider->container().has_value(), NTE_BAD_KEYSET);
        return WriteText(NarrowName(*provider->container()), pbData, pdwDataLen);
      default:
        throw PlatformError(NTE_BAD_TYPE);
    }
  });
}

}  // extern "C"
