#include "keys/rsa_signature.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

using ContextStart = int (*)(EVP_PKEY_CTX*);

// A PKCS #1 v1.5 context of `key` for digests of `algorithm`, started by `start` (sign or verify).
PkeyContextPtr SignatureContext(const EVP_PKEY* key, const EVP_MD* algorithm, ContextStart start) {
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(LibraryContext::Instance().get(),
                                                    const_cast<EVP_PKEY*>(key), nullptr));
  Require(context != nullptr, NTE_FAIL);
  Require(start(context.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(context.get(), algorithm) == 1,
          NTE_BAD_KEY);
  return context;
}

bool IsDigestOf(const EVP_MD* algorithm, std::span<const BYTE> digest) {
  return digest.size() == static_cast<std::size_t>(EVP_MD_get_size(algorithm));
}

}  // namespace

std::size_t RsaSignatureLength(const EVP_PKEY* key) {
  const int size = EVP_PKEY_get_size(key);
  Require(size > 0, NTE_BAD_KEY);
  return static_cast<std::size_t>(size);
}

std::vector<BYTE> SignDigest(const EVP_PKEY* key_pair, const EVP_MD* algorithm,
                             std::span<const BYTE> digest) {
  Require(IsDigestOf(algorithm, digest), NTE_BAD_HASH);
  const PkeyContextPtr context = SignatureContext(key_pair, algorithm, EVP_PKEY_sign_init);
  std::size_t size = RsaSignatureLength(key_pair);
  std::vector<BYTE> signature(size);
  Require(EVP_PKEY_sign(context.get(), signature.data(), &size, digest.data(), digest.size()) == 1,
          NTE_BAD_KEY);
  // PKCS #1 signatures are as long as the modulus, leading zero bytes included.
  Require(size == signature.size(), NTE_FAIL);
  return signature;
}

bool VerifyDigest(const EVP_PKEY* key, const EVP_MD* algorithm, std::span<const BYTE> digest,
                  std::span<const BYTE> signature) {
  if (!IsDigestOf(algorithm, digest) || signature.size() != RsaSignatureLength(key)) return false;
  const PkeyContextPtr context = SignatureContext(key, algorithm, EVP_PKEY_verify_init);
  // A signature that does not verify is a result, so OpenSSL's reasons for it are not kept.
  ERR_set_mark();
  const bool valid = EVP_PKEY_verify(context.get(), signature.data(), signature.size(),
                                     digest.data(), digest.size()) == 1;
  ERR_pop_to_mark();
  return valid;
}

}  // namespace cryptoapi
