#include "pfx_key_type.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace qlsign::tool {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const noexcept { Free(p); }
};
template <class T, void (*Free)(T*)>
using OsslPtr = std::unique_ptr<T, Freer<T, Free>>;

void FreeCertificates(STACK_OF(X509) * certificates) {
  sk_X509_pop_free(certificates, X509_free);
}

using Pkcs12Ptr = OsslPtr<PKCS12, PKCS12_free>;
using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OsslPtr<X509, X509_free>;
using CertificatesPtr = OsslPtr<STACK_OF(X509), FreeCertificates>;

std::string NameOf(const EVP_PKEY* key) {
  std::string name = EVP_PKEY_get0_type_name(key) != nullptr ? EVP_PKEY_get0_type_name(key) : "?";
  char curve[80] = {};
  if (EVP_PKEY_get_group_name(key, curve, sizeof curve, nullptr) == 1) {
    name += " (" + std::string(curve) + ")";
  }
  return name;
}

}  // namespace

std::optional<std::string> PfxKeyType(const std::vector<uint8_t>& pfx,
                                      const std::string& password) {
  const unsigned char* cursor = pfx.data();
  const Pkcs12Ptr file(d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())));
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  const bool parsed = file != nullptr &&
                      PKCS12_parse(file.get(), password.c_str(), &key, &certificate, &others) == 1;
  const EvpPkeyPtr ownedKey(key);
  const X509Ptr ownedCertificate(certificate);
  const CertificatesPtr ownedOthers(others);
  ERR_clear_error();
  if (!parsed || key == nullptr) return std::nullopt;
  return NameOf(key);
}

}  // namespace qlsign::tool
