#include "pkcs12/pkcs12_bags.h"

#include <array>
#include <string>

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "containers/container_names.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/der_reader.h"
#include "openssl/library_context.h"
#include "openssl/openssl_owners.h"
#include "pkcs12/pkcs12_iterations.h"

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
  PKCS12* pfx = PKCS12_init_ex(NID_pkcs7_data, LibraryContext::Instance().with_legacy(), nullptr);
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

void ReadShroudedKeyBag(const PKCS12_SAFEBAG& bag, PasswordForm password,
                        Pkcs12BagVisitor& visitor) {
  // A bag that came out of an encrypted part shows its derivation only now.
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(&bag), &algorithm, nullptr);
  RequireBoundedIterations(algorithm);
  const PrivateKeyInfoPtr info(PKCS12_decrypt_skey_ex(
      &bag, password.text, password.length, LibraryContext::Instance().with_legacy(), nullptr));
  Require(info != nullptr, ERROR_INVALID_PASSWORD);
  visitor.Key(bag, *info);
}

void ReadSafeBags(const STACK_OF(PKCS12_SAFEBAG) & safe_bags, PasswordForm password,
                  Pkcs12BagVisitor& visitor);

template <class T>
T* Required(T* contents) {
  Require(contents != nullptr, CRYPT_E_BAD_ENCODE);
  return contents;
}

// CRL and secret bags carry nothing a certificate store keeps.
void ReadSafeBag(const PKCS12_SAFEBAG& bag, PasswordForm password, Pkcs12BagVisitor& visitor) {
  switch (PKCS12_SAFEBAG_get_nid(&bag)) {
    case NID_certBag:
      return visitor.Certificate(bag);
    case NID_keyBag:
      return visitor.Key(bag, *Required(PKCS12_SAFEBAG_get0_p8inf(&bag)));
    case NID_pkcs8ShroudedKeyBag:
      return ReadShroudedKeyBag(bag, password, visitor);
    case NID_safeContentsBag:
      return ReadSafeBags(*Required(PKCS12_SAFEBAG_get0_safes(&bag)), password, visitor);
    default:
      return;
  }
}

void ReadSafeBags(const STACK_OF(PKCS12_SAFEBAG) & safe_bags, PasswordForm password,
                  Pkcs12BagVisitor& visitor) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(&safe_bags); ++i) {
    ReadSafeBag(*sk_PKCS12_SAFEBAG_value(&safe_bags, i), password, visitor);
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

void VisitBags(PKCS12& pfx, PasswordForm password, Pkcs12BagVisitor& visitor) {
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(&pfx));
  Require(safes != nullptr, CRYPT_E_BAD_ENCODE);
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    const SafeBagStackPtr safe_bags = UnpackSafe(*sk_PKCS7_value(safes.get(), i), password);
    ReadSafeBags(*safe_bags, password, visitor);
  }
}

}  // namespace

void VisitPkcs12Bags(std::span<const BYTE> file, LPCWSTR password, Pkcs12BagVisitor& visitor) {
  const Pkcs12Ptr pfx = DecodePfx(file);
  RequireBoundedIterations(*pfx);
  const Utf8Password utf8(password);
  VisitBags(*pfx, ChoosePassword(*pfx, utf8), visitor);
}

}  // namespace cryptoapi
