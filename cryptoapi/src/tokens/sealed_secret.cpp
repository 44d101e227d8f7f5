/*
 * Encrypts a secret under a one-time content key and opens it again. SealSecret draws the key,
 * encrypts it through EncryptKey and writes that block ahead of the AEAD output; OpenSealedSecret
 * splits the two in the same order and needs DecryptKey's result before it can decrypt the rest.
 * Both RSA steps take their padding from OaepContext, so the two sides stay in agreement. The
 * label enters the AEAD part alone, so a wrong one shows up only in AeadOpen.
 */
#include "tokens/sealed_secret.h"

#include <memory>

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "tokens/authenticated_encryption.h"
#include "text/byte_codec.h"
#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// An RSA-OAEP (SHA-256) context of `key`, set up to encrypt or to decrypt.
PkeyContextPtr OaepContext(const EVP_PKEY* key, bool encrypt) {
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(LibraryContext::Instance().get(),
                                                    const_cast<EVP_PKEY*>(key), nullptr));
  Require(context != nullptr, NTE_FAIL);
  const int started =
      encrypt ? EVP_PKEY_encrypt_init(context.get()) : EVP_PKEY_decrypt_init(context.get());
  // The init calls return 0 or a negative number on failure, so only exactly 1 passes; a key that
  // is not RSA ends here as NTE_BAD_KEY.
  Require(started == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md_name(context.get(), "SHA256", nullptr) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md_name(context.get(), "SHA256", nullptr) == 1,
          NTE_BAD_KEY);
  return context;
}

std::vector<BYTE> EncryptKey(const EVP_PKEY* public_key, std::span<const BYTE> key) {
  const PkeyContextPtr context = OaepContext(public_key, true);
  std::size_t size = 0;
  Require(EVP_PKEY_encrypt(context.get(), nullptr, &size, key.data(), key.size()) == 1, NTE_FAIL);
  std::vector<BYTE> encrypted(size);
  Require(EVP_PKEY_encrypt(context.get(), encrypted.data(), &size, key.data(), key.size()) == 1,
          NTE_FAIL);
  encrypted.resize(size);
  return encrypted;
}

SecretBytes DecryptKey(const EVP_PKEY* private_key, std::span<const BYTE> encrypted) {
  const PkeyContextPtr context = OaepContext(private_key, false);
  std::size_t size = 0;
  Require(EVP_PKEY_decrypt(context.get(), nullptr, &size, encrypted.data(), encrypted.size()) == 1,
          NTE_BAD_DATA);
  // The first call gives only an upper bound, 256 bytes for a 2048-bit key, and the second sets
  // `size` to the 32 bytes really recovered; the return then drops the unused tail.
  SecretBytes key(size);
  Require(EVP_PKEY_decrypt(context.get(), key.span().data(), &size, encrypted.data(),
                           encrypted.size()) == 1 &&
              size == kAeadKeySize,
          NTE_BAD_DATA);
  return SecretBytes(key.span().first(size));
}

}  // namespace

std::vector<BYTE> SealSecret(const EVP_PKEY* public_key, std::span<const BYTE> secret,
                             std::span<const BYTE> label) {
  SecretBytes content_key(kAeadKeySize);
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), content_key.span().data(),
                        content_key.size(), 0) == 1,
          NTE_FAIL);
  ByteWriter writer;
  writer.Sized(EncryptKey(public_key, content_key.span()));
  writer.Bytes(AeadSeal(content_key.span(), secret, label));
  return std::move(writer.bytes());
}

SecretBytes OpenSealedSecret(const EVP_PKEY* private_key, std::span<const BYTE> sealed,
                             std::span<const BYTE> label) {
  ByteReader reader(sealed);
  std::span<const BYTE> encrypted_key;
  try {
    encrypted_key = reader.Sized();
  } catch (const PlatformError&) {
    // Whatever code the reader fails with, a malformed length prefix is reported just like a block
    // that does not decrypt.
    throw PlatformError(NTE_BAD_DATA);
  }
  const SecretBytes content_key = DecryptKey(private_key, encrypted_key);
  std::optional<SecretBytes> secret =
      AeadOpen(content_key.span(), reader.Bytes(reader.remaining()), label);
  Require(secret.has_value(), NTE_BAD_DATA);
  return std::move(*secret);
}

}  // namespace cryptoapi
