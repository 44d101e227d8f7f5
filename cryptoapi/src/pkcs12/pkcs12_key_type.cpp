#include "pkcs12/pkcs12_key_type.h"

#include <array>
#include <optional>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/error_queue_mark.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "pkcs12/pkcs12_bags.h"

namespace cryptoapi {

namespace {

// The name of the key's algorithm identifier: its short name, or the dotted number of one that
// OpenSSL has no name for.
std::string AlgorithmNameOf(const PKCS8_PRIV_KEY_INFO& key) {
  const ASN1_OBJECT* algorithm = nullptr;
  Require(PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, &key) == 1, CRYPT_E_BAD_ENCODE);
  std::array<char, 128> text{};
  Require(OBJ_obj2txt(text.data(), static_cast<int>(text.size()), algorithm, 0) > 0,
          CRYPT_E_BAD_ENCODE);
  return text.data();
}

std::string TypeNameOf(const PKCS8_PRIV_KEY_INFO& key) {
  const PkeyPtr decoded(EVP_PKCS82PKEY_ex(&key, LibraryContext::Instance().get(), nullptr));
  const char* type = decoded != nullptr ? EVP_PKEY_get0_type_name(decoded.get()) : nullptr;
  if (type == nullptr) return AlgorithmNameOf(key);
  std::string name = type;
  std::array<char, 80> curve{};
  if (EVP_PKEY_get_group_name(decoded.get(), curve.data(), curve.size(), nullptr) == 1) {
    name += " (" + std::string(curve.data()) + ")";
  }
  return name;
}

// Keeps the type of the first key; certificates and later keys say nothing more.
class FirstKeyType final : public Pkcs12BagVisitor {
 public:
  void Certificate(const PKCS12_SAFEBAG& /*bag*/) override {}
  void Key(const PKCS12_SAFEBAG& /*bag*/, const PKCS8_PRIV_KEY_INFO& key) override {
    if (!type_) type_ = TypeNameOf(key);
  }

  [[nodiscard]] const std::optional<std::string>& type() const noexcept { return type_; }

 private:
  std::optional<std::string> type_;
};

}  // namespace

std::string Pkcs12KeyType(std::span<const BYTE> file, LPCWSTR password) {
  const ErrorQueueMark mark;
  FirstKeyType first;
  VisitPkcs12Bags(file, password, first);
  Require(first.type().has_value(), CRYPT_E_NOT_FOUND);
  return *first.type();
}

}  // namespace cryptoapi
