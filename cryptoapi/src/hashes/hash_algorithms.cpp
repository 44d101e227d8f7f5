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
    default:
      throw PlatformError(NTE_BAD_ALGID);
  }
}

}  // namespace cryptoapi
