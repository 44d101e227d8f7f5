// What bare OpenSSL needs to do the exports' work, for the baselines.
#ifndef QLSIGN_BENCH_OPENSSL_BASELINE_H
#define QLSIGN_BENCH_OPENSSL_BASELINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qlsign::bench {

using Bytes = std::vector<uint8_t>;

struct LibraryContextDeleter {
  void operator()(OSSL_LIB_CTX* context) const { OSSL_LIB_CTX_free(context); }
};
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// A library context with the legacy provider for DES, made once as an application would.
inline OSSL_LIB_CTX* BaselineContext() {
  static const std::unique_ptr<OSSL_LIB_CTX, LibraryContextDeleter> context = [] {
    std::unique_ptr<OSSL_LIB_CTX, LibraryContextDeleter> made(OSSL_LIB_CTX_new());
    OSSL_PROVIDER_load(made.get(), "default");
    OSSL_PROVIDER_load(made.get(), "legacy");
    return made;
  }();
  return context.get();
}

inline Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(31 * i + 7);
  return bytes;
}

// One whole CBC message with PKCS #5 padding, the cipher fetched for the call.
inline int CipherMessage(const char* name, const uint8_t* key, int encrypt, const Bytes& in,
                         uint8_t* out) {
  const uint8_t iv[16] = {};
  std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(
      EVP_CIPHER_fetch(BaselineContext(), name, nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
  int length = 0;
  int tail = 0;
  if (EVP_CipherInit_ex(context.get(), cipher.get(), nullptr, key, iv, encrypt) != 1 ||
      EVP_CipherUpdate(context.get(), out, &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + length, &tail) != 1) {
    return -1;
  }
  return length + tail;
}

}  // namespace qlsign::bench

#endif  // QLSIGN_BENCH_OPENSSL_BASELINE_H
