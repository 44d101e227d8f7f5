/*
 * Checks the length before creating any OpenSSL object, then takes one context through init, bit
 * length and generation, in that order; no exponent is set, so OpenSSL's default of 65537 applies.
 */
#include "keys/rsa_key_generation.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"
#include "keys/rsa_key_blob.h"

namespace cryptoapi {

PkeyPtr GenerateRsaKey(DWORD bits) {
  // 1032 lies in range but leaves 8 modulo 16, so it fails; 1024 passes.
  Require(bits >= kRsaMinimumBits && bits <= kRsaMaximumBits && bits % kRsaBitsStep == 0,
          NTE_BAD_FLAGS);
  const PkeyContextPtr context(
      EVP_PKEY_CTX_new_from_name(LibraryContext::Instance().get(), "RSA", nullptr));
  Require(context != nullptr, NTE_FAIL);
  Require(EVP_PKEY_keygen_init(context.get()) == 1, NTE_FAIL);
  Require(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) == 1, NTE_FAIL);
  EVP_PKEY* key = nullptr;
  Require(EVP_PKEY_generate(context.get(), &key) == 1, NTE_FAIL);
  // The raw pointer gets its owner here, so nothing that can throw may come before this.
  return PkeyPtr(key);
}

}  // namespace cryptoapi
