// QLSignAddTokenProvider.
#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "platform_error.h"
#include "provider_registry.h"
#include "token.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignAddTokenProvider(LPCWSTR szProvider, DWORD dwProvType,
                                                 const char* szPin) {
  return RunEntryPoint([&] {
    Require(szProvider != nullptr && szPin != nullptr, ERROR_INVALID_PARAMETER);
    Require(IsKnownProviderType(dwProvType), NTE_PROV_TYPE_NOT_DEF);
    // The software provider's names, under any type, and the empty name (the default) are taken.
    Require(*szProvider != u'\0' &&
                FindProvider(szProvider, PROV_RSA_FULL) == ProviderMatch::kUnknown &&
                FindProvider(szProvider, PROV_RSA_AES) == ProviderMatch::kUnknown,
            NTE_EXISTS);
    Token::Create(szProvider, dwProvType, szPin);
  });
}

}  // extern "C"
