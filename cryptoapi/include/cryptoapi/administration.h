// Administration of this platform's providers, for which the platform's own interface has no
// calls: the command line makes token providers with these.
#ifndef CRYPTOAPI_ADMINISTRATION_H
#define CRYPTOAPI_ADMINISTRATION_H

#include "cryptoapi/windows_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the token-kind provider `szProvider` of `dwProvType` whose user PIN is the narrow text
// `szPin`. NTE_EXISTS when a provider of that name exists; NTE_BAD_KEYSET_PARAM for a name that
// cannot be one; NTE_BAD_PROV_TYPE / NTE_PROV_TYPE_NOT_DEF for the type.
CRYPTOAPI_API BOOL WINAPI QLSignAddTokenProvider(LPCWSTR szProvider, DWORD dwProvType,
                                                 const char* szPin);

#ifdef __cplusplus
}
#endif

#endif  // CRYPTOAPI_ADMINISTRATION_H
