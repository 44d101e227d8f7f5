// PFXVerifyPassword: whether a password opens a PKCS #12 file, with nothing imported.
#include <span>

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/error_queue_mark.h"
#include "pkcs12/pkcs12_bags.h"

using namespace cryptoapi;

namespace {

// Takes every bag and keeps none: the walk itself checks the MAC and opens each encrypted part,
// which is what a file without a MAC can be judged by.
class Discarding final : public Pkcs12BagVisitor {
 public:
  void Certificate(const PKCS12_SAFEBAG&) override {}
  void Key(const PKCS12_SAFEBAG&, const PKCS8_PRIV_KEY_INFO&) override {}
};

}  // namespace

extern "C" {

CRYPTOAPI_API BOOL WINAPI PFXVerifyPassword(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                            DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(pPFX != nullptr && (pPFX->pbData != nullptr || pPFX->cbData == 0) && dwFlags == 0,
            ERROR_INVALID_PARAMETER);
    // OpenSSL's complaints about a wrong password or bad bytes are answered by the result.
    const ErrorQueueMark mark;
    Discarding discarding;
    VisitPkcs12Bags(std::span<const BYTE>(pPFX->pbData, pPFX->cbData), szPassword, discarding);
  });
}

}  // extern "C"
