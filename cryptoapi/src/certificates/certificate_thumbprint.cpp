/*
 * Computes a SHA-1 in one EVP call, failing with NTE_FAIL when OpenSSL reports an error or a
 * length other than the array's 20 bytes.
 */
#include "certificates/certificate_thumbprint.h"

#include <openssl/evp.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

Thumbprint Sha1Of(std::span<const BYTE> bytes) {
  Thumbprint digest{};
  unsigned int size = 0;
  Require(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size,
                     LibraryContext::Instance().sha1(), nullptr) == 1 &&
              size == digest.size(),
          NTE_FAIL);
  return digest;
}

}  // namespace cryptoapi
