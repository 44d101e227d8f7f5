#include "keys/key_identifier.h"

#include <memory>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/core_names.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"
#include "keys/rsa_key.h"

namespace cryptoapi {

namespace {

AsnIntegerPtr IntegerOf(const EVP_PKEY* key, const char* name) {
  const SecretBignumPtr number = RsaComponentOf(key, name);
  Require(number != nullptr, NTE_BAD_KEY);
  AsnIntegerPtr integer(BN_to_ASN1_INTEGER(number.get(), nullptr));
  Require(integer != nullptr, NTE_NO_MEMORY);
  return integer;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, written with OpenSSL's
// DER writer. i2d_PublicKey gives the same bytes, but sets up an encoder each time (~0.2 ms).
std::vector<BYTE> EncodedRsaPublicKey(const EVP_PKEY* key) {
  const AsnIntegerPtr modulus = IntegerOf(key, OSSL_PKEY_PARAM_RSA_N);
  const AsnIntegerPtr exponent = IntegerOf(key, OSSL_PKEY_PARAM_RSA_E);
  const int content_size =
      i2d_ASN1_INTEGER(modulus.get(), nullptr) + i2d_ASN1_INTEGER(exponent.get(), nullptr);
  const int total_size = ASN1_object_size(1, content_size, V_ASN1_SEQUENCE);
  Require(content_size > 0 && total_size > 0, NTE_BAD_KEY);
  std::vector<BYTE> encoded(static_cast<std::size_t>(total_size));
  unsigned char* cursor = encoded.data();
  ASN1_put_object(&cursor, 1, content_size, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  i2d_ASN1_INTEGER(modulus.get(), &cursor);
  i2d_ASN1_INTEGER(exponent.get(), &cursor);
  Require(cursor == encoded.data() + encoded.size(), NTE_FAIL);
  return encoded;
}

}  // namespace

KeyIdentifier KeyIdentifierOfEncodedKey(std::span<const BYTE> encoded_public_key) {
  KeyIdentifier identifier{};
  unsigned int size = 0;
  Require(EVP_Digest(encoded_public_key.data(), encoded_public_key.size(), identifier.data(), &size,
                     LibraryContext::Instance().sha1(), nullptr) == 1 &&
              size == identifier.size(),
          NTE_FAIL);
  return identifier;
}

KeyIdentifier KeyIdentifierOfKey(const EVP_PKEY* key) {
  Require(key != nullptr && EVP_PKEY_is_a(key, "RSA") == 1, NTE_BAD_KEY);
  return KeyIdentifierOfEncodedKey(EncodedRsaPublicKey(key));
}

}  // namespace cryptoapi
