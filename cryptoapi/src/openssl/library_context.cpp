#include "openssl/library_context.h"

#include <stdexcept>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

template <class Pointer>
Pointer RequiredAtStart(Pointer pointer, const char* what) {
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
    : context_(RequiredAtStart(LibraryContextPtr(OSSL_LIB_CTX_new()), "OSSL_LIB_CTX_new")),
      default_provider_(RequiredAtStart(ProviderPtr(OSSL_PROVIDER_load(context_.get(), "default")),
                                        "default provider")) {}

void LibraryContext::RequireFetched(const void* algorithm) {
  Require(algorithm != nullptr, NTE_FAIL);
}

void LibraryContext::LoadLegacy() const {
  // Loaded once, whether or not it is installed: a host without it refuses DES every time.
  std::call_once(legacy_once_, [this] {
    legacy_provider_.reset(OSSL_PROVIDER_load(context_.get(), "legacy"));
    if (legacy_provider_) des_cbc_.reset(EVP_CIPHER_fetch(context_.get(), "DES-CBC", nullptr));
  });
}

OSSL_LIB_CTX* LibraryContext::with_legacy() const {
  LoadLegacy();
  return context_.get();
}

const EVP_CIPHER* LibraryContext::des_cbc() const {
  LoadLegacy();
  return des_cbc_.get();
}

}  // namespace cryptoapi
