/*
 * Fills an X509_SIG with the algorithm's identifier and the digest, then encodes it as DER. A
 * 32-byte SHA-256 digest, for example, becomes 51 bytes.
 */
#include "keys/digest_info.h"

#include <memory>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

std::vector<BYTE> DigestInfoOf(const EVP_MD* algorithm, std::span<const BYTE> digest) {
  Require(digest.size() == static_cast<std::size_t>(EVP_MD_get_size(algorithm)), NTE_BAD_HASH);
  const DigestInfoPtr info(X509_SIG_new());
  Require(info != nullptr, NTE_NO_MEMORY);
  X509_ALGOR* identifier = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  // Both pointers lead into `info`, which still owns what they point to, so they are filled in
  // place and not freed.
  X509_SIG_getm(info.get(), &identifier, &value);
  // The parameters are an explicit NULL, as the standard's encodings have them.
  Require(X509_ALGOR_set0(identifier, OBJ_nid2obj(EVP_MD_get_type(algorithm)), V_ASN1_NULL,
                          nullptr) == 1 &&
              ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) == 1,
          NTE_NO_MEMORY);
  // With no output buffer this call only measures the encoding.
  const int size = i2d_X509_SIG(info.get(), nullptr);
  Require(size > 0, NTE_FAIL);
  std::vector<BYTE> encoded(static_cast<std::size_t>(size));
  // i2d_X509_SIG moves the pointer past what it writes, so it gets one of its own.
  BYTE* out = encoded.data();
  i2d_X509_SIG(info.get(), &out);
  return encoded;
}

}  // namespace cryptoapi
