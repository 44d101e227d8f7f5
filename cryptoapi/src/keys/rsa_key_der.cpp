#include "keys/rsa_key_der.h"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/core_names.h>

#include "cryptoapi/error_codes.h"
#include "openssl/der_reader.h"
#include "handles/platform_error.h"
#include "keys/rsa_key.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

namespace {

constexpr BYTE kSignBit = 0x80;
constexpr std::size_t kPublicExponentBytes = 4;  // the platform's RSAPUBKEY.pubexp is a DWORD

// The content octets of a positive DER INTEGER without its leading zero octets.
std::span<const BYTE> PositiveMagnitude(const DerElement& integer) {
  const std::span<const BYTE> content = integer.content;
  Require(!content.empty(), CRYPT_E_ASN1_CORRUPT);
  Require((content.front() & kSignBit) == 0, NTE_BAD_DATA);
  const auto first = std::find_if(content.begin(), content.end(), [](BYTE b) { return b != 0; });
  Require(first != content.end(), NTE_BAD_DATA);
  return {first, content.end()};
}

// The components, each little-endian, in bytes that are wiped when they go.
class ComponentBytes {
 public:
  explicit ComponentBytes(std::size_t capacity) : bytes_(capacity) {}

  // Appends the INTEGER's value under `name`; the reader stands at the INTEGER.
  void Read(DerReader& reader, const char* name) {
    const std::span<const BYTE> magnitude =
        PositiveMagnitude(reader.Expect(V_ASN1_INTEGER, V_ASN1_UNIVERSAL));
    const std::span<BYTE> out = bytes_.span().subspan(used_, magnitude.size());
    std::reverse_copy(magnitude.begin(), magnitude.end(), out.begin());
    used_ += magnitude.size();
    components_.push_back(RsaComponent{name, out});
  }

  [[nodiscard]] std::span<const RsaComponent> components() const noexcept { return components_; }
  [[nodiscard]] std::size_t size_of(std::size_t index) const noexcept {
    return components_[index].little_endian.size();
  }

 private:
  SecretBytes bytes_;
  std::size_t used_ = 0;
  std::vector<RsaComponent> components_;
};

constexpr std::array kPrivateComponents{
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

constexpr std::size_t kPublicExponentIndex = 1;

// The body of the outer SEQUENCE, which must be all of `der`.
DerReader SequenceBody(std::span<const BYTE> der) {
  DerReader outer(der);
  const DerElement sequence = outer.Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  outer.ExpectEnd();
  return DerReader(sequence.content);
}

}  // namespace

PkeyPtr ReadRsaPublicKey(std::span<const BYTE> der) {
  DerReader body = SequenceBody(der);
  // The components are public; their bytes are wiped all the same, as the class does.
  ComponentBytes components(der.size());
  components.Read(body, OSSL_PKEY_PARAM_RSA_N);
  components.Read(body, OSSL_PKEY_PARAM_RSA_E);
  body.ExpectEnd();
  Require(components.size_of(kPublicExponentIndex) <= kPublicExponentBytes, NTE_BAD_DATA);
  return MakeRsaKey(components.components());
}

PkeyPtr ReadRsaPrivateKey(std::span<const BYTE> der) {
  DerReader body = SequenceBody(der);
  const DerElement version = body.Expect(V_ASN1_INTEGER, V_ASN1_UNIVERSAL);
  // Version 0 is the two-prime form; 1 (multi-prime) has no place in the platform's blobs.
  Require(version.content.size() == 1 && version.content[0] == 0, NTE_BAD_DATA);
  ComponentBytes components(der.size());
  for (const char* name : kPrivateComponents) components.Read(body, name);
  body.ExpectEnd();
  Require(components.size_of(kPublicExponentIndex) <= kPublicExponentBytes, NTE_BAD_DATA);
  return MakeRsaKey(components.components());
}

}  // namespace cryptoapi
