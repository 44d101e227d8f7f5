#include "pkcs12/pkcs12_file.h"

#include <algorithm>
#include <array>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "containers/container_names.h"
#include "cryptoapi/error_codes.h"
#include "openssl/error_queue_mark.h"
#include "openssl/der_reader.h"
#include "keys/key_identifier.h"
#include "openssl/library_context.h"
#include "pkcs12/pkcs12_iterations.h"
#include "handles/platform_error.h"
#include "keys/rsa_key_der.h"

namespace cryptoapi {

namespace {

// The caller's password as UTF-8 text, which OpenSSL turns into the BMPString that the PKCS #12
// KDF wants (and hands to PBKDF2 as it is); wiped when it goes.
class Utf8Password {
 public:
  explicit Utf8Password(LPCWSTR password)
      : text_(password != nullptr ? NarrowName(password) : std::string()) {}
  Utf8Password(const Utf8Password&) = delete;
  Utf8Password& operator=(const Utf8Password&) = delete;
  ~Utf8Password() { OPENSSL_cleanse(text_.data(), text_.size()); }

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// One password form for OpenSSL's PKCS #12 calls: null text is the absent password.
struct PasswordForm {
  const char* text;
  int length;
};

// The forms to try: "no password" is either the absent password or the empty string, and files
// are made with both.
std::array<PasswordForm, 2> CandidatesFor(const Utf8Password& password, std::size_t* count) {
  if (password.text().empty()) {
    *count = 2;
    return {PasswordForm{nullptr, 0}, PasswordForm{"", 0}};
  }
  *count = 1;
  return {PasswordForm{password.text().c_str(), static_cast<int>(password.text().size())},
          PasswordForm{}};
}

// The bytes of the PFX that `file` begins with, as far as its first header tells. One of definite
// length (DER, as most programs write) is cut to its length, truncation and a wrong outer tag
// told apart from DER that is no PFX; one of indefinite length (BER, as NSS and so Firefox
// write) is left whole to OpenSSL's decoder, which reads BER and finds its end.
std::span<const BYTE> PfxBytes(std::span<const BYTE> file) {
  constexpr BYTE kSequence = 0x30;  // universal, constructed
  constexpr BYTE kIndefiniteLength = 0x80;
  if (file.size() >= 2 && file[0] == kSequence && file[1] == kIndefiniteLength) return file;
  return DerReader(file).Expect(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL).whole;
}

// The PFX that `file` begins with, decoded in the library context.
Pkcs12Ptr DecodePfx(std::span<const BYTE> file) {
  const std::span<const BYTE> whole = PfxBytes(file);
  // Decoding into a PFX made in our context keeps that context for its contents: the legacy
  // ciphers are loaded there, not in OpenSSL's default context.
  PKCS12* pfx = PKCS12_init_ex(NID_pkcs7_data, LibraryContext::Instance().get(), nullptr);
  Require(pfx != nullptr, NTE_NO_MEMORY);
  const unsigned char* cursor = whole.data();
  // On failure d2i_PKCS12 frees the PFX and nulls the pointer.
  const bool decoded = d2i_PKCS12(&pfx, &cursor, static_cast<long>(whole.size())) != nullptr;
  Pkcs12Ptr owner(pfx);
  Require(decoded, CRYPT_E_BAD_ENCODE);
  return owner;
}

// The form of the password that the file's MAC accepts; a file without a MAC takes the first.
PasswordForm ChoosePassword(PKCS12& pfx, const Utf8Password& password) {
  std::size_t count = 0;
  const std::array<PasswordForm, 2> candidates = CandidatesFor(password, &count);
  if (PKCS12_mac_present(&pfx) == 0) return candidates[0];
  for (std::size_t i = 0; i < count; ++i) {
    if (PKCS12_verify_mac(&pfx, candidates[i].text, candidates[i].length) == 1) {
      return candidates[i];
    }
  }
  throw PlatformError(ERROR_INVALID_PASSWORD);
}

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

void ReadShroudedKeyBag(const PKCS12_SAFEBAG& bag, PasswordForm password, Bags& bags) {
  // A bag that came out of an encrypted part shows its derivation only now.
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(&bag), &algorithm, nullptr);
  RequireBoundedIterations(algorithm);
  const PrivateKeyInfoPtr info(PKCS12_decrypt_skey_ex(&bag, password.text, password.length,
                                                      LibraryContext::Instance().get(), nullptr));
  Require(info != nullptr, ERROR_INVALID_PASSWORD);
  ReadKey(bag, *info, bags);
}

void ReadSafeBags(const STACK_OF(PKCS12_SAFEBAG) & safe_bags, PasswordForm password, Bags& bags);

template <class T>
T* Required(T* contents) {
  Require(contents != nullptr, CRYPT_E_BAD_ENCODE);
  return contents;
}

// CRL and secret bags carry nothing a certificate store keeps.
void ReadSafeBag(const PKCS12_SAFEBAG& bag, PasswordForm password, Bags& bags) {
  switch (PKCS12_SAFEBAG_get_nid(&bag)) {
    case NID_certBag:
      return ReadCertificateBag(bag, bags);
    case NID_keyBag:
      return ReadKey(bag, *Required(PKCS12_SAFEBAG_get0_p8inf(&bag)), bags);
    case NID_pkcs8ShroudedKeyBag:
      return ReadShroudedKeyBag(bag, password, bags);
    case NID_safeContentsBag:
      return ReadSafeBags(*Required(PKCS12_SAFEBAG_get0_safes(&bag)), password, bags);
    default:
      return;
  }
}

void ReadSafeBags(const STACK_OF(PKCS12_SAFEBAG) & safe_bags, PasswordForm password, Bags& bags) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(&safe_bags); ++i) {
    ReadSafeBag(*sk_PKCS12_SAFEBAG_value(&safe_bags, i), password, bags);
  }
}

// The bags of one part of the authenticated safe: plain data, or encrypted under the password.
// Parts encrypted to a public key are not served.
SafeBagStackPtr UnpackSafe(PKCS7& safe, PasswordForm password) {
  if (PKCS7_type_is_data(&safe)) {
    SafeBagStackPtr bags(PKCS12_unpack_p7data(&safe));
    Require(bags != nullptr, CRYPT_E_BAD_ENCODE);
    return bags;
  }
  Require(PKCS7_type_is_encrypted(&safe), CRYPT_E_BAD_ENCODE);
  SafeBagStackPtr bags(PKCS12_unpack_p7encdata(&safe, password.text, password.length));
  Require(bags != nullptr, ERROR_INVALID_PASSWORD);
  return bags;
}

Bags ReadBags(PKCS12& pfx, PasswordForm password) {
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(&pfx));
  Require(safes != nullptr, CRYPT_E_BAD_ENCODE);
  Bags bags;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    const SafeBagStackPtr safe_bags = UnpackSafe(*sk_PKCS7_value(safes.get(), i), password);
    ReadSafeBags(*safe_bags, password, bags);
  }
  return bags;
}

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
  const Pkcs12Ptr pfx = DecodePfx(file);
  RequireBoundedIterations(*pfx);
  const Utf8Password utf8(password);
  const PasswordForm chosen = ChoosePassword(*pfx, utf8);
  return Paired(ReadBags(*pfx, chosen));
}

}  // namespace cryptoapi
