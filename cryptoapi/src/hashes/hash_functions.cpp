// CryptCreateHash, CryptHashData, CryptGetHashParam and CryptDestroyHash.
#include <memory>
#include <utility>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "hashes/hash_object.h"
#include "handles/parameter_output.h"
#include "hashes/hash_algorithms.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "providers/provider_context.h"

namespace cryptoapi {

namespace {

void WriteHashValue(HashObject& hash, BYTE* pbData, DWORD* pdwDataLen) {
  // Finish the digest only when the caller's buffer takes the value (Wine finishes it before it
  // finds the buffer short; Windows documents neither, and a failed call should change nothing).
  if (!HasRoomFor(hash.size(), pbData, pdwDataLen)) return;
  WriteParameter(hash.Value(), pbData, pdwDataLen);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey,
                                          DWORD dwFlags, HCRYPTHASH* phHash) {
  return RunEntryPoint([&] {
    Require(phHash != nullptr, ERROR_INVALID_PARAMETER);
    std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    const HashAlgorithm algorithm = FindHashAlgorithm(Algid);
    Require(!IsSha2(Algid) || provider->ServesSha2(), NTE_BAD_ALGID);
    // None of the hashes served is keyed.
    Require(hKey == 0, NTE_BAD_KEY);
    // Written only on success (Wine writes 0 on failure; callers may rely on the slot being kept).
    *phHash = AddHandle(std::make_shared<HashObject>(algorithm, std::move(provider)));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                        DWORD dwFlags) {
  return RunEntryPoint([&] {
    const std::shared_ptr<HashObject> hash = LookUpHandle<HashObject>(hHash);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    Require(pbData != nullptr || dwDataLen == 0, ERROR_INVALID_PARAMETER);
    hash->Update(std::span<const BYTE>(pbData, dwDataLen));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                            DWORD* pdwDataLen, DWORD dwFlags) {
  return RunEntryPoint([&] {
    const std::shared_ptr<HashObject> hash = LookUpHandle<HashObject>(hHash);
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    switch (dwParam) {
      case HP_ALGID:
        return WriteDwordParameter(hash->algorithm_id(), pbData, pdwDataLen);
      case HP_HASHSIZE:
        return WriteDwordParameter(hash->size(), pbData, pdwDataLen);
      case HP_HASHVAL:
        return WriteHashValue(*hash, pbData, pdwDataLen);
      default:
        throw PlatformError(NTE_BAD_TYPE);
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash) {
  return RunEntryPoint([&] { RemoveHandle<HashObject>(hHash); });
}

}  // extern "C"
