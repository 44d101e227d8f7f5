// The process's one OpenSSL library context, with the default and legacy providers loaded and the
// algorithms the providers serve fetched once. Kept apart from OpenSSL's default context, so the
// legacy provider (needed for DES) is loaded for us alone.
#ifndef CRYPTOAPI_SRC_LIBRARY_CONTEXT_H
#define CRYPTOAPI_SRC_LIBRARY_CONTEXT_H

#include <openssl/evp.h>

#include "openssl/openssl_owners.h"

namespace cryptoapi {

class LibraryContext {
 public:
  // Made on first use and never destroyed (see library_context.cpp). Throws when OpenSSL cannot
  // give the default provider; the next call tries again.
  static const LibraryContext& Instance();

  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;

  [[nodiscard]] OSSL_LIB_CTX* get() const noexcept { return context_.get(); }
  [[nodiscard]] const EVP_MD* md5() const noexcept { return md5_.get(); }
  [[nodiscard]] const EVP_MD* sha1() const noexcept { return sha1_.get(); }
  [[nodiscard]] const EVP_MD* sha256() const noexcept { return sha256_.get(); }
  [[nodiscard]] const EVP_MD* sha384() const noexcept { return sha384_.get(); }
  [[nodiscard]] const EVP_MD* sha512() const noexcept { return sha512_.get(); }
  // Null when OpenSSL's legacy provider is not installed; DES is then refused.
  [[nodiscard]] const EVP_CIPHER* des_cbc() const noexcept { return des_cbc_.get(); }
  [[nodiscard]] const EVP_CIPHER* aes_128_cbc() const noexcept { return aes_128_cbc_.get(); }

 private:
  LibraryContext();

  // Declared first, destroyed last: everything below belongs to this context.
  LibraryContextPtr context_;
  ProviderPtr default_provider_;
  ProviderPtr legacy_provider_;
  MessageDigestPtr md5_;
  MessageDigestPtr sha1_;
  MessageDigestPtr sha256_;
  MessageDigestPtr sha384_;
  MessageDigestPtr sha512_;
  CipherPtr des_cbc_;
  CipherPtr aes_128_cbc_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LIBRARY_CONTEXT_H
