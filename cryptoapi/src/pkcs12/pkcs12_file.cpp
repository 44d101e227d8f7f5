#include "pkcs12/pkcs12_file.h"

#include <utility>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "keys/key_identifier.h"
#include "keys/rsa_key_der.h"
#include "openssl/der_reader.h"
#include "openssl/error_queue_mark.h"
#include "pkcs12/pkcs12_bags.h"

namespace cryptoapi {

namespace {

struct CertificateBag {
  std::shared_ptr<const DecodedCertificate> certificate;
  std::vector<BYTE> local_key_id;
};

struct KeyBag {
  PkeyPtr key;
  std::vector<BYTE> local_key_id;
};

struct Bags {
  std::vector<CertificateBag> certificates;
  std::vector<KeyBag> keys;
};

std::span<const BYTE> OctetsOf(const ASN1_STRING* string) {
  return {ASN1_STRING_get0_data(string), static_cast<std::size_t>(ASN1_STRING_length(string))};
}

std::vector<BYTE> LocalKeyIdOf(const PKCS12_SAFEBAG& bag) {
  const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(&bag, NID_localKeyID);
  if (id == nullptr || id->type != V_ASN1_OCTET_STRING) return {};
  const std::span<const BYTE> octets = OctetsOf(id->value.octet_string);
  return {octets.begin(), octets.end()};
}

// The DER of the certificate in a certificate bag. OpenSSL hands out the certificate only as a
// decoded X509 (whose decoding sets up the public-key decoders), so the bag is encoded again and
// walked: SafeBag ::= SEQUENCE { bagId, [0] EXPLICIT CertBag, attributes }, CertBag ::= SEQUENCE
// { certId, [0] EXPLICIT OCTET STRING }.
std::vector<BYTE> CertificateOf(const PKCS12_SAFEBAG& bag) {
  unsigned char* encoded = nullptr;
  const int length = i2d_PKCS12_SAFEBAG(&bag, &encoded);
  Require(length > 0, CRYPT_E_BAD_ENCODE);
  const OpenSslBytesPtr owner(encoded);
  DerReader safe_bag(DerReader(std::span(encoded, static_cast<std::size_t>(length)))
                         .Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL)
                         .content);
  (void)safe_bag.Expect(V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
  DerReader explicit_bag(safe_bag.Expect(0, V_ASN1_CONTEXT_SPECIFIC).content);
  DerReader cert_bag(explicit_bag.Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).content);
  (void)cert_bag.Expect(V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
  DerReader explicit_value(cert_bag.Expect(0, V_ASN1_CONTEXT_SPECIFIC).content);
  const std::span<const BYTE> der =
      explicit_value.Expect(V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL).content;
  return {der.begin(), der.end()};
}

void ReadCertificateBag(const PKCS12_SAFEBAG& bag, Bags& bags) {
  // Other certificate kinds (SDSI) have no place in a certificate store.
  if (PKCS12_SAFEBAG_get_bag_nid(&bag) != NID_x509Certificate) return;
  const std::vector<BYTE> der = CertificateOf(bag);
  auto certificate = std::make_shared<const DecodedCertificate>(SharedBytes::Copy(der));
  bags.certificates.push_back(CertificateBag{std::move(certificate), LocalKeyIdOf(bag)});
}

// The providers here hold RSA keys only. A file with another private key (EC, DSA, Ed25519) is
// refused whole, as the platform's RSA providers refuse such a key: importing its certificate
// without the key would leave a signing certificate that cannot sign.
void RequireRsaKey(const ASN1_OBJECT* algorithm) {
  Require(OBJ_obj2nid(algorithm) == NID_rsaEncryption, NTE_BAD_ALGID);
}

void ReadKey(const PKCS12_SAFEBAG& bag, const PKCS8_PRIV_KEY_INFO& info, Bags& bags) {
  const ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* key = nullptr;
  int length = 0;
  Require(PKCS8_pkey_get0(&algorithm, &key, &length, nullptr, &info) == 1, CRYPT_E_BAD_ENCODE);
  RequireRsaKey(algorithm);
  PkeyPtr pair = ReadRsaPrivateKey(std::span(key, static_cast<std::size_t>(length)));
  bags.keys.push_back(KeyBag{std::move(pair), LocalKeyIdOf(bag)});
}

// Collects the bags: certificates as they are, keys as RSA key pairs.
class BagCollector final : public Pkcs12BagVisitor {
 public:
  void Certificate(const PKCS12_SAFEBAG& bag) override { ReadCertificateBag(bag, bags_); }
  void Key(const PKCS12_SAFEBAG& bag, const PKCS8_PRIV_KEY_INFO& key) override {
    ReadKey(bag, key, bags_);
  }

  [[nodiscard]] Bags Take() { return std::move(bags_); }

 private:
  Bags bags_;
};

// The certificate of `key`: the one with its localKeyId, else the first with its public key;
// none that has its key already.
std::vector<Pkcs12Certificate>::iterator OwnerOf(const KeyBag& key,
                                                 std::vector<Pkcs12Certificate>& certificates,
                                                 const std::vector<CertificateBag>& bags) {
  const auto free_with = [&](auto&& matches) {
    for (std::size_t i = 0; i < certificates.size(); ++i) {
      if (certificates[i].key == nullptr && matches(i)) return certificates.begin() + i;
    }
    return certificates.end();
  };
  if (!key.local_key_id.empty()) {
    const auto by_id =
        free_with([&](std::size_t i) { return bags[i].local_key_id == key.local_key_id; });
    if (by_id != certificates.end()) return by_id;
  }
  const KeyIdentifier wanted = KeyIdentifierOfKey(key.key.get());
  return free_with([&](std::size_t i) {
    const CRYPT_BIT_BLOB& bits = bags[i].certificate->info().SubjectPublicKeyInfo.PublicKey;
    return KeyIdentifierOfEncodedKey(std::span(bits.pbData, bits.cbData)) == wanted;
  });
}

std::vector<Pkcs12Certificate> Paired(Bags bags) {
  std::vector<Pkcs12Certificate> certificates;
  certificates.reserve(bags.certificates.size());
  for (const CertificateBag& bag : bags.certificates) {
    certificates.push_back(Pkcs12Certificate{bag.certificate, nullptr});
  }
  for (KeyBag& key : bags.keys) {
    const auto owner = OwnerOf(key, certificates, bags.certificates);
    if (owner != certificates.end()) owner->key = std::move(key.key);
  }
  return certificates;
}

}  // namespace

std::vector<Pkcs12Certificate> ReadPkcs12(std::span<const BYTE> file, LPCWSTR password) {
  const ErrorQueueMark mark;
  BagCollector collector;
  VisitPkcs12Bags(file, password, collector);
  return Paired(collector.Take());
}

}  // namespace cryptoapi
