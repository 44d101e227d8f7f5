// One owner per OpenSSL object kind, each freeing with its own function. Everything OpenSSL
// allocates for us is handed to one of these at once, so that it is freed exactly once on every
// path, also when a copy made from it throws.
#ifndef CRYPTOAPI_SRC_OPENSSL_OWNERS_H
#define CRYPTOAPI_SRC_OPENSSL_OWNERS_H

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace cryptoapi {

template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const noexcept { Free(object); }
};

template <class T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

inline void FreeProvider(OSSL_PROVIDER* provider) noexcept {
  OSSL_PROVIDER_unload(provider);
}
// OPENSSL_free is a macro that names the caller's file and line.
inline void FreeOpenSslBytes(unsigned char* bytes) noexcept {
  OPENSSL_free(bytes);
}
// A stack frees its elements with it.
inline void FreePkcs7Stack(STACK_OF(PKCS7) * stack) noexcept {
  sk_PKCS7_pop_free(stack, PKCS7_free);
}
inline void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * stack) noexcept {
  sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
}

using LibraryContextPtr = OpenSslPtr<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using ProviderPtr = OpenSslPtr<OSSL_PROVIDER, FreeProvider>;
using MessageDigestPtr = OpenSslPtr<EVP_MD, EVP_MD_free>;
using CipherPtr = OpenSslPtr<EVP_CIPHER, EVP_CIPHER_free>;
using DigestContextPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherContextPtr = OpenSslPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using KdfPtr = OpenSslPtr<EVP_KDF, EVP_KDF_free>;
using KdfContextPtr = OpenSslPtr<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyContextPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
// A number that may be a private component: cleared before it is freed.
using SecretBignumPtr = OpenSslPtr<BIGNUM, BN_clear_free>;
using BignumContextPtr = OpenSslPtr<BN_CTX, BN_CTX_free>;
using AsnObjectPtr = OpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using AsnIntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using AsnStringPtr = OpenSslPtr<ASN1_STRING, ASN1_STRING_free>;
using AsnTypePtr = OpenSslPtr<ASN1_TYPE, ASN1_TYPE_free>;
using AlgorithmIdentifierPtr = OpenSslPtr<X509_ALGOR, X509_ALGOR_free>;
using Pkcs12Ptr = OpenSslPtr<PKCS12, PKCS12_free>;
using Pkcs7StackPtr = OpenSslPtr<STACK_OF(PKCS7), FreePkcs7Stack>;
using SafeBagStackPtr = OpenSslPtr<STACK_OF(PKCS12_SAFEBAG), FreeSafeBagStack>;
// OpenSSL clears the key octets of a PKCS8_PRIV_KEY_INFO when it frees one.
using PrivateKeyInfoPtr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using CertificatePtr = OpenSslPtr<X509, X509_free>;
using DigestInfoPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
// Bytes that OpenSSL allocated for us (the DER of an i2d_ call that allocates, for one).
using OpenSslBytesPtr = OpenSslPtr<unsigned char, FreeOpenSslBytes>;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_OPENSSL_OWNERS_H
