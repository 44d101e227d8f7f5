#include "primitives/provider_handles.h"

namespace qlsign::primitives {

BOOL CreateProviderHandle(HCRYPTPROV* providerOut) {
  if (providerOut == nullptr) return FALSE;
  HCRYPTPROV provider = 0;
  const BOOL acquired =
      CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  // Ownership passes to the caller.
  if (acquired == TRUE) *providerOut = provider;
  return acquired;
}

BOOL CreateHashHandle(std::int32_t algorithm, HCRYPTPROV provider, HCRYPTHASH* hashOut) {
  if (hashOut == nullptr) return FALSE;
  // No provider accepts identifier 0, so an unknown code ends in the platform's refusal.
  const ALG_ID algorithmId = algorithm == kHashAlgorithmMd5 ? CALG_MD5 : 0;
  HCRYPTHASH hash = 0;
  const BOOL created = CryptCreateHash(provider, algorithmId, 0, 0, &hash);
  // Ownership passes to the caller.
  if (created == TRUE) *hashOut = hash;
  return created;
}

BOOL DestroyProviderHandle(HCRYPTPROV provider) {
  CryptReleaseContext(provider, 0);
  return TRUE;
}

BOOL DestroyHashHandle(HCRYPTHASH hash) {
  return CryptDestroyHash(hash);
}

}  // namespace qlsign::primitives
