// QLSignGetPfxKeyType: the kind of private key a PKCS #12 file holds, also one the providers
// refuse.
#include <span>
#include <string>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "pkcs12/pkcs12_key_type.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignGetPfxKeyType(const CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                              LPSTR pszKeyType, DWORD* pcbKeyType) {
  return RunEntryPoint([&] {
    Require(
        pPFX != nullptr && (pPFX->pbData != nullptr || pPFX->cbData == 0) && pcbKeyType != nullptr,
        ERROR_INVALID_PARAMETER);
    const std::string type = Pkcs12KeyType(std::span(pPFX->pbData, pPFX->cbData), szPassword);
    // The text goes with its terminating zero.
    const std::span text(reinterpret_cast<const BYTE*>(type.c_str()), type.size() + 1);
    WriteParameter(text, reinterpret_cast<BYTE*>(pszKeyType), pcbKeyType);
  });
}

}  // extern "C"
