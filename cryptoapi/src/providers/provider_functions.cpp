// CryptAcquireContextW, CryptReleaseContext, CryptGetProvParam and CryptSetProvParam.
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "containers/container_names.h"
#include "containers/random_guid.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "providers/provider_acquisition.h"
#include "providers/provider_context.h"
#include "providers/provider_registry.h"
#include "containers/software_containers.h"
#include "pkcs11/pkcs11_containers.h"
#include "pkcs11/pkcs11_tokens.h"
#include "tokens/token.h"
#include "tokens/token_sessions.h"

namespace cryptoapi {

namespace {

constexpr DWORD kKnownAcquireFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                     CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

// Provider types run from 1 to 999; a type in that range that no provider serves is undefined.
constexpr DWORD kLargestProviderType = 999;

using Provider = ProviderContext::Provider;

// The provider `name` stands for as a context of `type` asks for it: a file-backed token of that
// name, else a present PKCS #11 token, or neither for the software provider. The PKCS #11 modules
// are loaded only for a name that no other provider has.
Provider RequireProvider(LPCWSTR name, DWORD type, TokenPresenceCheck check) {
  Require(type >= 1 && type <= kLargestProviderType, NTE_BAD_PROV_TYPE);
  Require(IsKnownProviderType(type), NTE_PROV_TYPE_NOT_DEF);
  switch (FindProvider(name, type)) {
    case ProviderMatch::kFound:
      return {};
    case ProviderMatch::kWrongType:
      throw PlatformError(NTE_PROV_TYPE_NO_MATCH);
    case ProviderMatch::kUnknown:
      break;
  }
  if (std::shared_ptr<const Token> token = Token::Find(name)) {
    Require(token->provider_type() == type, NTE_PROV_TYPE_NO_MATCH);
    return {.token = std::move(token), .pkcs11_token = nullptr, .pkcs11_name = {}};
  }
  const Pkcs11Tokens::Check pkcs11_check = check == TokenPresenceCheck::kSession
                                               ? Pkcs11Tokens::Check::kSession
                                               : Pkcs11Tokens::Check::kTokenInfo;
  std::shared_ptr<const Pkcs11Token> pkcs11_token =
      Pkcs11Tokens::Instance().Find(name, pkcs11_check);
  Require(pkcs11_token != nullptr, NTE_KEYSET_NOT_DEF);
  Require(type == kPkcs11ProviderType, NTE_PROV_TYPE_NO_MATCH);
  return {.token = nullptr, .pkcs11_token = std::move(pkcs11_token), .pkcs11_name = name};
}

bool IsEmpty(LPCWSTR text) noexcept {
  return text == nullptr || *text == u'\0';
}

PinPrompt PromptOf(DWORD flags) noexcept {
  return (flags & CRYPT_SILENT) != 0 ? PinPrompt::kForbidden : PinPrompt::kAllowed;
}

// A provider's containers: a token's, or the software provider's folder.
std::shared_ptr<const KeyContainers> ContainersOf(const Provider& provider, DWORD flags) {
  if (provider.pkcs11_token) {
    return std::make_shared<const Pkcs11Containers>(provider.pkcs11_token, PromptOf(flags));
  }
  return provider.token ? provider.token->Containers() : SoftwareContainerFolder();
}

// The containers that hold the container `name` of a provider: for the software provider a live
// temporary container of that name comes before its folder.
std::shared_ptr<const KeyContainers> ContainersHolding(const Provider& provider,
                                                       std::u16string_view name, DWORD flags) {
  if (provider.token || provider.pkcs11_token) return ContainersOf(provider, flags);
  return SoftwareContainersHolding(name);
}

// A verification context takes no other flag than CRYPT_SILENT, and no container name, as the
// platform documents that it must be null.
std::shared_ptr<ProviderContext> AcquireVerifyContext(LPCWSTR container, DWORD type, DWORD flags,
                                                      Provider provider) {
  Require((flags & ~DWORD{CRYPT_SILENT}) == CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET);
  Require(IsEmpty(container), NTE_BAD_FLAGS);
  auto open_containers = [provider, flags] { return ContainersOf(provider, flags); };
  return std::make_shared<ProviderContext>(type, (flags & CRYPT_SILENT) != 0,
                                           std::move(open_containers), std::move(provider));
}

// The container a context asks for without a name. The software provider's is the user's
// default container. A token, as a card does, names a new container itself and opens its first
// container as the default one.
std::u16string UnnamedContainer(const KeyContainers& containers, DWORD flags) {
  // Card providers name their containers after GUIDs.
  if ((flags & CRYPT_NEWKEYSET) != 0) return RandomGuidText();
  const std::vector<std::u16string> names = containers.Names();
  Require(!names.empty(), NTE_BAD_KEYSET);
  return names.front();
}

// Flags 0 opens the container, CRYPT_NEWKEYSET makes it. Machine key sets are not served.
std::shared_ptr<ProviderContext> AcquireContainerContext(LPCWSTR container, DWORD type, DWORD flags,
                                                         Provider provider) {
  Require((flags & CRYPT_MACHINE_KEYSET) == 0, NTE_BAD_FLAGS);
  const bool is_token = provider.token || provider.pkcs11_token;
  std::u16string name;
  if (!IsEmpty(container)) {
    name = container;
  } else {
    name =
        is_token ? UnnamedContainer(*ContainersOf(provider, flags), flags) : DefaultContainerName();
  }
  std::shared_ptr<const KeyContainers> containers = ContainersHolding(provider, name, flags);
  std::shared_ptr<PendingContainer> pending;
  if ((flags & CRYPT_NEWKEYSET) != 0) {
    // Held until the context finishes the container, so that a kill in between leaves none.
    pending = containers->CreatePending(name);
  } else {
    containers->RequireExisting(name);
  }
  return std::make_shared<ProviderContext>(type, (flags & CRYPT_SILENT) != 0, std::move(containers),
                                           std::move(name), std::move(provider),
                                           std::move(pending));
}

// A token deletes only a container named to it: which one is its default may change with every
// container added, and a deletion cannot be taken back.
void DeleteContainer(LPCWSTR container, DWORD flags, const Provider& provider) {
  Require((flags & (CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET)) == 0, NTE_BAD_FLAGS);
  Require(!((provider.token || provider.pkcs11_token) && IsEmpty(container)), NTE_BAD_KEYSET);
  const std::u16string name = IsEmpty(container) ? DefaultContainerName() : container;
  ContainersHolding(provider, name, flags)->Remove(name);
}

// The PIN, narrow text with its terminating zero, is checked by the token and kept for the
// process; the software provider has no PIN and refuses the parameter, as the platform's do.
void SetSignaturePin(const ProviderContext& provider, const BYTE* pbData) {
  if (provider.pkcs11_token()) {
    Require(pbData != nullptr, ERROR_INVALID_PARAMETER);
    // The card checks the PIN and keeps the login for the process; the PIN is not kept.
    return provider.pkcs11_token()->LogIn(reinterpret_cast<const char*>(pbData));
  }
  Require(provider.token() != nullptr, NTE_BAD_TYPE);
  Require(pbData != nullptr, ERROR_INVALID_PARAMETER);
  TokenSessions::Instance().LogIn(*provider.token(), reinterpret_cast<const char*>(pbData));
}

std::u16string_view ProviderName(const ProviderContext& provider) {
  if (provider.token()) return provider.token()->name();
  if (provider.pkcs11_token()) return provider.pkcs11_name();
  return QLSIGN_SOFTWARE_PROV;
}

void WriteText(const std::string& text, BYTE* pbData, DWORD* pdwDataLen) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  WriteParameter(std::span<const BYTE>(bytes, text.size() + 1), pbData, pdwDataLen);
}

// The size the platform's software provider gives for a container name when asked without a
// buffer: the largest a name may have (MAX_PATH characters and the zero), so one buffer of that
// size takes every name.
constexpr DWORD kLargestContainerNameSize = MAX_PATH + 1;

// One name per call, with its zero; ERROR_NO_MORE_ITEMS at the end. A name that fits leaves the
// caller's size as it was, as the platform does; a short buffer gets ERROR_MORE_DATA and the
// size, and the same name comes again. A null buffer asks for the largest size a name may have
// and moves nowhere (with CRYPT_FIRST, the scan starts again).
void EnumerateContainers(ProviderContext& provider, BYTE* pbData, DWORD* pdwDataLen,
                         DWORD dwFlags) {
  Require(dwFlags == 0 || dwFlags == CRYPT_FIRST || dwFlags == CRYPT_NEXT, NTE_BAD_FLAGS);
  const bool restart = dwFlags == CRYPT_FIRST;
  if (pbData == nullptr) {
    if (restart) provider.RestartContainerScan();
    *pdwDataLen = kLargestContainerNameSize;
    return;
  }
  const bool offered = provider.OfferNextContainerName(restart, [&](std::string_view name) {
    if (!HasRoomFor(static_cast<DWORD>(name.size()), pbData, pdwDataLen)) return;
    std::memcpy(pbData, name.data(), name.size());
  });
  Require(offered, ERROR_NO_MORE_ITEMS);
}

}  // namespace

HCRYPTPROV AcquireProviderContext(LPCWSTR container, LPCWSTR provider_name, DWORD type, DWORD flags,
                                  TokenPresenceCheck check) {
  Require((flags & ~kKnownAcquireFlags) == 0, NTE_BAD_FLAGS);
  Provider provider = RequireProvider(provider_name, type, check);
  if ((flags & CRYPT_VERIFYCONTEXT) != 0) {
    return AddHandle(AcquireVerifyContext(container, type, flags, std::move(provider)));
  }
  if ((flags & CRYPT_DELETEKEYSET) != 0) {
    DeleteContainer(container, flags, provider);
    // No context results; the platform leaves 0 in the caller's slot.
    return 0;
  }
  return AddHandle(AcquireContainerContext(container, type, flags, std::move(provider)));
}

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                               LPCWSTR szProvider, DWORD dwProvType,
                                               DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(phProv != nullptr, ERROR_INVALID_PARAMETER);
    *phProv = AcquireProviderContext(szContainer, szProvider, dwProvType, dwFlags,
                                     TokenPresenceCheck::kTokenInfo);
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
        return WriteText(NarrowName(ProviderName(*provider)), pbData, pdwDataLen);
      case PP_CONTAINER:
        // A verification context has no container.
        Require(provider->container().has_value(), NTE_BAD_KEYSET);
        return WriteText(NarrowName(*provider->container()), pbData, pdwDataLen);
      default:
        throw PlatformError(NTE_BAD_TYPE);
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CryptSetProvParam(HCRYPTPROV hProv, DWORD dwParam, const BYTE* pbData,
                                            DWORD dwFlags) {
  return RunEntryPoint([&] {
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    Require(dwParam == PP_SIGNATURE_PIN, NTE_BAD_TYPE);
    SetSignaturePin(*provider, pbData);
  });
}

}  // extern "C"
