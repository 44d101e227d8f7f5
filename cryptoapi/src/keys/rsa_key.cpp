#include "keys/rsa_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::size_t kMostRsaComponents = 8;  // N, E, D, two factors, two exponents, coefficient

// Bytes that held private components, wiped before they are freed.
class WipedBytes {
 public:
  explicit WipedBytes(std::size_t size) : bytes_(size) {}
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  [[nodiscard]] BYTE* data() noexcept { return bytes_.data(); }

 private:
  std::vector<BYTE> bytes_;
};

std::size_t TotalSize(std::span<const RsaComponent> components) noexcept {
  std::size_t total = 0;
  for (const RsaComponent& component : components) total += component.little_endian.size();
  return total;
}

// OpenSSL takes numbers in parameters in the host's byte order.
void CopyInHostOrder(std::span<const BYTE> little_endian, BYTE* out) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::copy(little_endian.begin(), little_endian.end(), out);
  } else {
    std::reverse_copy(little_endian.begin(), little_endian.end(), out);
  }
}

// A private exponent makes the components a key pair.
int SelectionFor(std::span<const RsaComponent> components) noexcept {
  const bool has_private_exponent =
      std::any_of(components.begin(), components.end(), [](const RsaComponent& component) {
        return std::string_view(component.name) == OSSL_PKEY_PARAM_RSA_D;
      });
  return has_private_exponent ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
}

}  // namespace

PkeyPtr MakeRsaKey(std::span<const RsaComponent> components) {
  Require(components.size() <= kMostRsaComponents, NTE_BAD_DATA);
  WipedBytes numbers(TotalSize(components));
  std::array<OSSL_PARAM, kMostRsaComponents + 1> parameters{};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::span<const BYTE> value = components[i].little_endian;
    CopyInHostOrder(value, numbers.data() + offset);
    parameters[i] =
        OSSL_PARAM_construct_BN(components[i].name, numbers.data() + offset, value.size());
    offset += value.size();
  }
  parameters[components.size()] = OSSL_PARAM_construct_end();

  const PkeyContextPtr context(
      EVP_PKEY_CTX_new_from_name(LibraryContext::Instance().get(), "RSA", nullptr));
  Require(context != nullptr, NTE_FAIL);
  Require(EVP_PKEY_fromdata_init(context.get()) == 1, NTE_FAIL);
  EVP_PKEY* key = nullptr;
  Require(EVP_PKEY_fromdata(context.get(), &key, SelectionFor(components), parameters.data()) == 1,
          NTE_BAD_DATA);
  return PkeyPtr(key);
}

SecretBignumPtr RsaComponentOf(const EVP_PKEY* key, const char* name) {
  // An absent component is an answer, not an error: it leaves nothing on OpenSSL's error queue.
  ERR_set_mark();
  BIGNUM* value = nullptr;
  const bool found = EVP_PKEY_get_bn_param(key, name, &value) == 1;
  ERR_pop_to_mark();
  return SecretBignumPtr(found ? value : nullptr);
}

}  // namespace cryptoapi
