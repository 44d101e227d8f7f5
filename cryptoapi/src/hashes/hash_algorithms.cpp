#include "hashes/hash_algorithms.h"

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

HashAlgorithm FindHashAlgorithm(ALG_ID id) {
  const LibraryContext& library = LibraryContext::Instance();
  switch (id) {
    case CALG_MD5:
      return {id, library.md5(), 16};
    case CALG_SHA1:
      return {id, library.sha1(), 20};
    case CALG_SHA_256:
      return {id, library.sha256(), 32};
    case CALG_SHA_384:
      return {id, library.sha384(), 48};
    case CALG_SHA_512:
      return {id, library.sha512(), 64};
    default:
      throw PlatformError(NTE_BAD_ALGID);
  }
}

bool IsSha2(ALG_ID id) noexcept {
  return id == CALG_SHA_256 || id == CALG_SHA_384 || id == CALG_SHA_512;
}

}  // namespace cryptoapi
