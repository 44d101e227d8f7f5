// The process's one OpenSSL library context, with the default provider loaded. Kept apart from
// OpenSSL's default context, so that the legacy provider (DES, and the old ciphers of PKCS #12
// files) is loaded for us alone. Each algorithm is fetched on its first use, and the legacy
// provider loaded on the first call that needs it: a short-lived process (one `qlsign store add`)
// pays only for what it uses. Safe to use from several threads.
#ifndef CRYPTOAPI_SRC_LIBRARY_CONTEXT_H
#define CRYPTOAPI_SRC_LIBRARY_CONTEXT_H

#include <mutex>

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
  // The context with the legacy provider loaded as well, when it is installed: for PKCS #12
  // files, whose ciphers may be of the older kind.
  [[nodiscard]] OSSL_LIB_CTX* with_legacy() const;

  // Fetched on first use. Throws PlatformError(NTE_FAIL) when OpenSSL cannot give the algorithm;
  // the next call tries again.
  [[nodiscard]] const EVP_MD* md5() const { return md5_.Get(get(), "MD5"); }
  [[nodiscard]] const EVP_MD* sha1() const { return sha1_.Get(get(), "SHA1"); }
  [[nodiscard]] const EVP_MD* sha256() const { return sha256_.Get(get(), "SHA256"); }
  [[nodiscard]] const EVP_MD* sha384() const { return sha384_.Get(get(), "SHA384"); }
  [[nodiscard]] const EVP_MD* sha512() const { return sha512_.Get(get(), "SHA512"); }
  [[nodiscard]] const EVP_CIPHER* aes_128_cbc() const {
    return aes_128_cbc_.Get(get(), "AES-128-CBC");
  }
  // Null when OpenSSL's legacy provider is not installed; DES is then refused.
  [[nodiscard]] const EVP_CIPHER* des_cbc() const;

 private:
  // One algorithm, fetched by the first caller while the others wait for it.
  template <class Algorithm, Algorithm* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*),
            void (*Free)(Algorithm*)>
  class Fetched {
   public:
    const Algorithm* Get(OSSL_LIB_CTX* context, const char* name) const {
      std::call_once(once_, [&] {
        algorithm_.reset(Fetch(context, name, nullptr));
        RequireFetched(algorithm_.get());
      });
      return algorithm_.get();
    }

   private:
    mutable std::once_flag once_;
    mutable OpenSslPtr<Algorithm, Free> algorithm_;
  };
  using FetchedDigest = Fetched<EVP_MD, EVP_MD_fetch, EVP_MD_free>;
  using FetchedCipher = Fetched<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free>;

  LibraryContext();
  // Throws PlatformError(NTE_FAIL) for a null `algorithm`, which leaves it to fetch again.
  static void RequireFetched(const void* algorithm);
  void LoadLegacy() const;

  // Declared first, destroyed last: everything below belongs to this context.
  LibraryContextPtr context_;
  ProviderPtr default_provider_;
  mutable std::once_flag legacy_once_;
  mutable ProviderPtr legacy_provider_;
  mutable CipherPtr des_cbc_;
  FetchedDigest md5_;
  FetchedDigest sha1_;
  FetchedDigest sha256_;
  FetchedDigest sha384_;
  FetchedDigest sha512_;
  FetchedCipher aes_128_cbc_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_LIBRARY_CONTEXT_H
