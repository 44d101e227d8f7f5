// QLSignGetPfxIterations: what a PKCS #12 file asks of its key derivations, read without deriving.
#include <algorithm>
#include <cstdint>
#include <memory>

#include <openssl/pkcs12.h>

#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/error_queue_mark.h"
#include "openssl/openssl_owners.h"
#include "pkcs12/pkcs12_iterations.h"

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI QLSignGetPfxIterations(const CRYPT_DATA_BLOB* pPFX,
                                                 DWORD* pdwIterations) {
  return RunEntryPoint([&] {
    const ErrorQueueMark mark;
    Require(pPFX != nullptr && (pPFX->pbData != nullptr || pPFX->cbData == 0) &&
                pdwIterations != nullptr,
            ERROR_INVALID_PARAMETER);
    // d2i_PKCS12 advances the pointer it is given, so it gets a copy and the caller's blob stays
    // as it was.
    const unsigned char* cursor = pPFX->pbData;
    const std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12, PKCS12_free>> pfx(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(pPFX->cbData)));
    // Empty input passes the check above and ends here, as no PFX decodes from it.
    Require(pfx != nullptr, CRYPT_E_BAD_ENCODE);
    // No password is at hand, so derivations inside encrypted parts cannot be counted. The 64-bit
    // result is capped, not cut: 0x100000001 is reported as 0xFFFFFFFF, where a bare cast would
    // give 1.
    const std::uint64_t most = MostPfxIterations(*pfx);
    *pdwIterations = static_cast<DWORD>(std::min<std::uint64_t>(most, 0xFFFFFFFFu));
  });
}

}  // extern "C"
