#include "ciphers/cipher_algorithms.h"

#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

CipherAlgorithm FindCipherAlgorithm(ALG_ID id, const ProviderContext& provider) {
  const LibraryContext& library = LibraryContext::Instance();
  switch (id) {
    case CALG_DES:
      Require(library.des_cbc() != nullptr, NTE_BAD_ALGID);
      return {id, library.des_cbc(), 8, 8};
    case CALG_AES_128:
      Require(provider.ServesAes(), NTE_BAD_ALGID);
      return {id, library.aes_128_cbc(), 16, 16};
    default:
      throw PlatformError(NTE_BAD_ALGID);
  }
}

}  // namespace cryptoapi
