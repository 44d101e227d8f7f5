#include "openssl/library_context.h"

#include <stdexcept>

namespace cryptoapi {

namespace {

template <class Pointer>
Pointer Required(Pointer pointer, const char* what) {
  if (pointer == nullptr) throw std::runtime_error(what);
  return pointer;
}

}  // namespace

const LibraryContext& LibraryContext::Instance() {
  // Never destroyed: hashes and keys still open at exit refer to these algorithms, and OpenSSL's
  // own clean-up at exit would otherwise race the order of static destruction.
  static const LibraryContext* const instance = new LibraryContext();
  return *instance;
}

LibraryContext::LibraryContext()
    : context_(Required(LibraryContextPtr(OSSL_LIB_CTX_new()), "OSSL_LIB_CTX_new")),
      default_provider_(
          Required(ProviderPtr(OSSL_PROVIDER_load(context_.get(), "default")), "default provider")),
      legacy_provider_(OSSL_PROVIDER_load(context_.get(), "legacy")),
      md5_(Required(MessageDigestPtr(EVP_MD_fetch(context_.get(), "MD5", nullptr)), "MD5")),
      sha1_(Required(MessageDigestPtr(EVP_MD_fetch(context_.get(), "SHA1", nullptr)), "SHA1")),
      sha256_(
          Required(MessageDigestPtr(EVP_MD_fetch(context_.get(), "SHA256", nullptr)), "SHA256")),
      sha384_(
          Required(MessageDigestPtr(EVP_MD_fetch(context_.get(), "SHA384", nullptr)), "SHA384")),
      sha512_(
          Required(MessageDigestPtr(EVP_MD_fetch(context_.get(), "SHA512", nullptr)), "SHA512")),
      des_cbc_(legacy_provider_ ? EVP_CIPHER_fetch(context_.get(), "DES-CBC", nullptr) : nullptr),
      aes_128_cbc_(Required(CipherPtr(EVP_CIPHER_fetch(context_.get(), "AES-128-CBC", nullptr)),
                            "AES-128-CBC")) {}

}  // namespace cryptoapi
