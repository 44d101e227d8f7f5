/*
 * Makes random salts and turns a PIN with its salt into an encryption key through OpenSSL's
 * PBKDF2. A salt is drawn once for a new token and stored; the same PIN, salt and iteration count
 * then give the same key each time.
 */
#include "tokens/pin_key_derivation.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "tokens/authenticated_encryption.h"
#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

PinSalt NewPinSalt() {
  PinSalt salt{};
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), salt.data(), salt.size(), 0) == 1,
          NTE_FAIL);
  return salt;
}

SecretBytes DerivePinKey(std::string_view pin, std::span<const BYTE> salt,
                         std::uint32_t iterations) {
  const KdfPtr kdf(EVP_KDF_fetch(LibraryContext::Instance().get(), OSSL_KDF_NAME_PBKDF2, nullptr));
  Require(kdf != nullptr, NTE_FAIL);
  const KdfContextPtr context(EVP_KDF_CTX_new(kdf.get()));
  Require(context != nullptr, NTE_FAIL);
  char digest[] = "SHA256";
  // OpenSSL reads the password through a non-const pointer but does not change it.
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(pin.data()),
                                        pin.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<BYTE*>(salt.data()),
                                        salt.size()),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // The buffer's size decides how many bytes are derived, here exactly what AES-256 takes.
  SecretBytes key(kAeadKeySize);
  Require(EVP_KDF_derive(context.get(), key.span().data(), key.size(), parameters) == 1, NTE_FAIL);
  return key;
}

}  // namespace cryptoapi
