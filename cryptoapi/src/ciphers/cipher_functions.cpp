// CryptEncrypt and CryptDecrypt: in place, CBC, with the padding added and stripped by the
// provider on final parts.
#include <memory>

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "ciphers/symmetric_key.h"

namespace cryptoapi {

namespace {

std::shared_ptr<SymmetricKey> CipherKey(HCRYPTKEY hKey, HCRYPTHASH hHash, DWORD dwFlags) {
  std::shared_ptr<SymmetricKey> key = LookUpHandle<SymmetricKey>(hKey);
  // Hashing alongside the cipher is not served.
  Require(hHash == 0, NTE_BAD_HASH);
  Require(dwFlags == 0, NTE_BAD_FLAGS);
  return key;
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                       BYTE* pbData, DWORD* pdwDataLen, DWORD dwBufLen) {
  return RunEntryPoint([&] {
    const std::shared_ptr<SymmetricKey> key = CipherKey(hKey, hHash, dwFlags);
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    const DWORD length = *pdwDataLen;
    const DWORD needed = key->EncryptedLength(length, Final != FALSE);
    if (pbData == nullptr) {  // size query
      *pdwDataLen = needed;
      return;
    }
    if (needed > dwBufLen) {
      *pdwDataLen = needed;
      throw PlatformError(ERROR_MORE_DATA);
    }
    key->Encrypt(Final != FALSE, std::span<BYTE>(pbData, needed), length);
    *pdwDataLen = needed;
  });
}

CRYPTOAPI_API BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags,
                                       BYTE* pbData, DWORD* pdwDataLen) {
  return RunEntryPoint([&] {
    const std::shared_ptr<SymmetricKey> key = CipherKey(hKey, hHash, dwFlags);
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    Require(pbData != nullptr || *pdwDataLen == 0, ERROR_INVALID_PARAMETER);
    *pdwDataLen = key->Decrypt(Final != FALSE, std::span<BYTE>(pbData, *pdwDataLen));
  });
}

}  // extern "C"
