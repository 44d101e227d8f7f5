/*
 * Serves one token through a single session, opened on first use and opened anew after
 * SessionAnswers has closed a dead one. Keys, certificates and private-key handles are remembered
 * for that session and forgotten when it is replaced, at a login and at a write. The CKA_ID ties a
 * private key to its public key and certificate, and is what Sign looks the key up by. Methods
 * that use the session hold mutex_, which is not recursive, while PinState and StillInserted ask
 * the slot and take no lock.
 */
#include "pkcs11/pkcs11_token.h"

#include <algorithm>
#include <array>
#include <set>

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include "certificates/certificate_thumbprint.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "openssl/openssl_owners.h"
#include "pkcs11/pkcs11_errors.h"
#include "pkcs11/pkcs11_text_field.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

// Stores the address of `value`, not a copy, so the variable must outlive the calls that use the
// template.
template <class T>
CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, T& value) {
  return {type, &value, sizeof(value)};
}

CK_ATTRIBUTE BytesAttribute(CK_ATTRIBUTE_TYPE type, std::span<const BYTE> value) {
  return {type, const_cast<BYTE*>(value.data()), static_cast<CK_ULONG>(value.size())};
}

// The attribute's value, or nothing when the object has none or keeps it secret.
std::optional<std::vector<BYTE>> ReadAttribute(const Pkcs11Session& session,
                                               CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  // With a null pValue the first call gives only the length; the second fills a buffer of that
  // size.
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  CK_FUNCTION_LIST& functions = session.functions();
  if (functions.C_GetAttributeValue(session.get(), object, &attribute, 1) != CKR_OK ||
      attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return std::nullopt;
  }
  std::vector<BYTE> value(attribute.ulValueLen);
  attribute.pValue = value.data();
  if (functions.C_GetAttributeValue(session.get(), object, &attribute, 1) != CKR_OK) {
    return std::nullopt;
  }
  value.resize(attribute.ulValueLen);
  return value;
}

bool ReadFlag(const Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const std::optional<std::vector<BYTE>> value = ReadAttribute(session, object, type);
  return value && value->size() == sizeof(CK_BBOOL) && value->front() == CK_TRUE;
}

std::string Hex(std::span<const BYTE> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const BYTE byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::u16string Wide(std::string_view text) {
  bool replaced = false;
  return Utf16FromUtf8(text, replaced);
}

std::string Narrow(std::u16string_view text) {
  bool replaced = false;
  return Utf8FromUtf16(text, replaced);
}

// A token tells only that the next wrong PIN blocks it, or that one was wrong since the last
// login.
PinTries TriesLeft(const Pkcs11PinState& state) {
  // Checked first because a token may raise both flags, and one try left is the more exact answer.
  if (state.final_try) return std::optional<std::uint32_t>(1);
  return state.count_low ? PinTries::Few() : PinTries();
}

// Keeps the label beside the key until NameContainers has counted them all.
struct FoundKey {
  Pkcs11KeyObject key;
  std::string label;
};

// The RSA keys of `object_class`, with `usage` telling an exchange key.
std::vector<FoundKey> FindRsaKeys(const Pkcs11Session& session, CK_OBJECT_CLASS object_class,
                                  CK_ATTRIBUTE_TYPE usage) {
  CK_KEY_TYPE key_type = CKK_RSA;
  std::array match{Attribute(CKA_CLASS, object_class), Attribute(CKA_KEY_TYPE, key_type)};
  std::vector<FoundKey> keys;
  for (const CK_OBJECT_HANDLE object : FindObjects(session, match)) {
    FoundKey found;
    found.key.id = ReadAttribute(session, object, CKA_ID).value_or(std::vector<BYTE>{});
    const std::vector<BYTE> label =
        ReadAttribute(session, object, CKA_LABEL).value_or(std::vector<BYTE>{});
    found.label.assign(label.begin(), label.end());
    found.key.modulus = ReadAttribute(session, object, CKA_MODULUS).value_or(std::vector<BYTE>{});
    found.key.public_exponent =
        ReadAttribute(session, object, CKA_PUBLIC_EXPONENT).value_or(std::vector<BYTE>{});
    found.key.spec = ReadFlag(session, object, usage) ? AT_KEYEXCHANGE : AT_SIGNATURE;
    // A key without its public numbers cannot be shown as a key of the platform.
    if (found.key.modulus.empty() || found.key.public_exponent.empty()) continue;
    if (found.label.empty() && found.key.id.empty()) continue;
    keys.push_back(std::move(found));
  }
  return keys;
}

// Each key named by its label, or by the hex of its CKA_ID where it has no label or shares it.
void NameContainers(std::vector<FoundKey>& keys) {
  // Counted before any name is given, so that no key keeps a shared label: of labels A, A and B,
  // only the third key is named by its label and the first two by their hex.
  std::multiset<std::string> labels;
  for (const FoundKey& found : keys) labels.insert(found.label);
  for (FoundKey& found : keys) {
    const bool by_label = !found.label.empty() && labels.count(found.label) == 1;
    found.key.container = Wide(by_label ? found.label : Hex(found.key.id));
  }
}

// Big-endian and without leading zeros: the exponent 65537 gives 01 00 01. A number the key lacks,
// such as the private exponent of a public key, fails with NTE_BAD_KEY.
std::vector<BYTE> BignumBytes(const EVP_PKEY* key, const char* name) {
  // Null makes OpenSSL allocate the number, which `owned` then takes over.
  BIGNUM* number = nullptr;
  Require(EVP_PKEY_get_bn_param(key, name, &number) == 1, NTE_BAD_KEY);
  const SecretBignumPtr owned(number);
  std::vector<BYTE> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  return bytes;
}

struct CertificateNames {
  std::vector<BYTE> subject;
  std::vector<BYTE> issuer;
  std::vector<BYTE> serial;
};

// The DER of `object`.
template <class T, int (*Encode)(const T*, unsigned char**)>
std::vector<BYTE> Der(const T* object) {
  const int size = Encode(object, nullptr);
  Require(size > 0, CRYPT_E_ASN1_BADTAG);
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  // The encoder moves the pointer it is given past its output, so it gets a copy of the start.
  BYTE* out = bytes.data();
  Encode(object, &out);
  return bytes;
}

// An X.509 certificate object carries its names beside its value, as PKCS #11 asks.
CertificateNames NamesOf(std::span<const BYTE> certificate) {
  const BYTE* cursor = certificate.data();
  const CertificatePtr decoded(d2i_X509(nullptr, &cursor, static_cast<long>(certificate.size())));
  Require(decoded != nullptr, CRYPT_E_ASN1_BADTAG);
  // These pointers belong to `decoded` and are encoded before it goes. The serial number keeps its
  // DER tag and length: 5 becomes 02 01 05.
  const X509_NAME* subject = X509_get_subject_name(decoded.get());
  const X509_NAME* issuer = X509_get_issuer_name(decoded.get());
  const ASN1_INTEGER* serial = X509_get0_serialNumber(decoded.get());
  return {Der<X509_NAME, i2d_X509_NAME>(subject), Der<X509_NAME, i2d_X509_NAME>(issuer),
          Der<ASN1_INTEGER, i2d_ASN1_INTEGER>(serial)};
}

}  // namespace

// Opens no session yet. `label` and `serial` must come without trailing blanks, since
// StillInserted compares them with trimmed fields.
Pkcs11Token::Pkcs11Token(std::shared_ptr<const Pkcs11Module> module, CK_SLOT_ID slot,
                         std::string label, std::string serial)
    : module_(std::move(module)),
      slot_(slot),
      label_(std::move(label)),
      serial_(std::move(serial)) {}

// An open handle is returned without asking the module whether it still works; only SessionAnswers
// finds that out. If opening fails, the token stays without a session and the next call tries
// again.
const Pkcs11Session& Pkcs11Token::Session() const {
  if (!session_.is_open()) {
    session_ = Pkcs11Session(module_->functions(), slot_);
    ForgetContents();
  }
  return session_;
}

void Pkcs11Token::ForgetContents() const noexcept {
  private_keys_.clear();
  // Reset rather than emptied, because an empty list is a valid answer: a token without RSA keys.
  keys_.reset();
  certificates_.clear();
}

Pkcs11PinState Pkcs11Token::PinState() const {
  CK_TOKEN_INFO info{};
  RequirePkcs11(module_->functions().C_GetTokenInfo(slot_, &info));
  return {.locked = (info.flags & CKF_USER_PIN_LOCKED) != 0,
          .final_try = (info.flags & CKF_USER_PIN_FINAL_TRY) != 0,
          .count_low = (info.flags & CKF_USER_PIN_COUNT_LOW) != 0,
          .pin_pad = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0,
          .login_required = (info.flags & CKF_LOGIN_REQUIRED) != 0};
}

bool Pkcs11Token::SessionAnswers() const {
  const std::lock_guard lock(mutex_);
  if (!session_.is_open()) return false;
  CK_SESSION_INFO info{};
  if (module_->functions().C_GetSessionInfo(session_.get(), &info) == CKR_OK) return true;
  // CKR_SESSION_HANDLE_INVALID, CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT and the like: whatever
  // the session knew is gone with it.
  session_.Close();
  ForgetContents();
  return false;
}

bool Pkcs11Token::StillInserted() const {
  CK_TOKEN_INFO info{};
  if (module_->functions().C_GetTokenInfo(slot_, &info) != CKR_OK) return false;
  return (info.flags & CKF_TOKEN_INITIALIZED) != 0 &&
         TrimmedField(info.label, sizeof(info.label)) == label_ &&
         TrimmedField(info.serialNumber, sizeof(info.serialNumber)) == serial_;
}

std::vector<Pkcs11KeyObject> Pkcs11Token::Keys() const {
  const std::lock_guard lock(mutex_);
  const Pkcs11Session& session = Session();
  if (keys_) return *keys_;
  std::vector<FoundKey> keys = FindRsaKeys(session, CKO_PRIVATE_KEY, CKA_DECRYPT);
  // A public key stands for a private key of its CKA_ID that the token hides until login.
  for (FoundKey& stand_in : FindRsaKeys(session, CKO_PUBLIC_KEY, CKA_ENCRYPT)) {
    // FindRsaKeys drops a private key whose public numbers it cannot read, so that key is not seen
    // here and its public key takes its place.
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const FoundKey& found) {
      return found.key.id == stand_in.key.id;
    });
    // An empty CKA_ID cannot tell which private key the public one belongs to.
    if (!seen && !stand_in.key.id.empty()) keys.push_back(std::move(stand_in));
  }
  // Named after the merge, since the labels of the public keys count as well when one is shared.
  NameContainers(keys);
  std::vector<Pkcs11KeyObject> objects;
  objects.reserve(keys.size());
  for (FoundKey& found : keys) objects.push_back(std::move(found.key));
  keys_ = objects;
  return objects;
}

std::optional<std::vector<BYTE>> Pkcs11Token::CertificateWithId(std::span<const BYTE> id) const {
  const std::lock_guard lock(mutex_);
  const Pkcs11Session& session = Session();
  const std::vector<BYTE> key(id.begin(), id.end());
  // The kept entry may be nullopt: an id found to have no certificate is not searched for again
  // until the contents are forgotten.
  if (const auto kept = certificates_.find(key); kept != certificates_.end()) return kept->second;
  CK_OBJECT_CLASS object_class = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE certificate_type = CKC_X_509;
  std::array match{Attribute(CKA_CLASS, object_class),
                   Attribute(CKA_CERTIFICATE_TYPE, certificate_type), BytesAttribute(CKA_ID, id)};
  std::optional<std::vector<BYTE>> certificate;
  for (const CK_OBJECT_HANDLE object : FindObjects(session, match)) {
    // An object whose value cannot be read is passed over for the next.
    if ((certificate = ReadAttribute(session, object, CKA_VALUE))) break;
  }
  return certificates_.emplace(key, std::move(certificate)).first->second;
}

// Asks the module each time instead of keeping a flag, so a login that has lapsed is noticed. An
// error from C_GetSessionInfo counts as not logged in.
bool Pkcs11Token::IsLoggedIn() const {
  CK_SESSION_INFO info{};
  if (module_->functions().C_GetSessionInfo(Session().get(), &info) != CKR_OK) return false;
  return info.state == CKS_RW_USER_FUNCTIONS || info.state == CKS_RO_USER_FUNCTIONS;
}

// Needs mutex_ held. A null `pin` of size 0 leaves the entry to the token's own pad. When C_Login
// refuses, the contents are already forgotten and the call fails with its error.
void Pkcs11Token::LogInLocked(const char* pin, std::size_t pin_size) const {
  CK_FUNCTION_LIST& functions = module_->functions();
  const CK_SESSION_HANDLE session = Session().get();
  // The new PIN is checked, not an earlier login trusted.
  if (IsLoggedIn()) functions.C_Logout(session);
  auto* bytes = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin));
  // Logged in or out, the token may show other private keys.
  ForgetContents();
  RequirePkcs11(functions.C_Login(session, CKU_USER, bytes, static_cast<CK_ULONG>(pin_size)));
}

void Pkcs11Token::LogIn(std::string_view pin) const {
  const Pkcs11PinState state = PinState();
  const std::lock_guard lock(mutex_);
  if (state.pin_pad) return LogInLocked(nullptr, 0);
  LogInLocked(pin.data(), pin.size());
}

void Pkcs11Token::RequireLogin(PinPrompt prompt) const {
  // The session's state first: every signature asks, and the token's flags cost a card more.
  {
    const std::lock_guard lock(mutex_);
    if (IsLoggedIn()) return;
  }
  const Pkcs11PinState state = PinState();
  const std::lock_guard lock(mutex_);
  // Asked again because another thread may have logged in while PinState ran without the lock.
  if (!state.login_required || IsLoggedIn()) return;
  // Both refusals come before any prompt, so a PIN already blocked is never asked for.
  Require(!state.locked, SCARD_W_CHV_BLOCKED);
  Require(prompt == PinPrompt::kAllowed, SCARD_W_CANCELLED_BY_USER);
  // mutex_ stays held during PIN entry, so other calls on the session wait and cannot raise a
  // second prompt.
  if (state.pin_pad) {
    ShowPinPadNotice(label_);
    return LogInLocked(nullptr, 0);
  }
  TypedPin pin;
  AskForPin(label_, TriesLeft(state), pin);
  LogInLocked(pin.view().data(), pin.view().size());
}

CK_OBJECT_HANDLE Pkcs11Token::PrivateKeyWithId(std::span<const BYTE> id) const {
  const std::vector<BYTE> key(id.begin(), id.end());
  if (const auto kept = private_keys_.find(key); kept != private_keys_.end()) return kept->second;
  CK_OBJECT_CLASS object_class = CKO_PRIVATE_KEY;
  std::array match{Attribute(CKA_CLASS, object_class), BytesAttribute(CKA_ID, id)};
  const std::vector<CK_OBJECT_HANDLE> found = FindObjects(Session(), match);
  // Before login a token hides its private keys, so this can also mean that the PIN is still to be
  // given. The failure is not remembered, and a later call searches again.
  Require(!found.empty(), NTE_NO_KEY);
  return private_keys_.emplace(key, found.front()).first->second;
}

std::vector<BYTE> Pkcs11Token::Sign(std::span<const BYTE> id,
                                    std::span<const BYTE> digest_info) const {
  const std::lock_guard lock(mutex_);
  CK_FUNCTION_LIST& functions = module_->functions();
  const CK_SESSION_HANDLE session = Session().get();
  // This mechanism pads and signs without hashing, so `digest_info` must already name the digest
  // algorithm.
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  // The key is looked up before C_SignInit is entered, so its search has ended when the sign
  // operation starts.
  RequirePkcs11(functions.C_SignInit(session, &mechanism, PrivateKeyWithId(id)));
  auto* data = const_cast<BYTE*>(digest_info.data());
  const auto data_size = static_cast<CK_ULONG>(digest_info.size());
  CK_ULONG size = 0;
  // The size query keeps the operation active, so the second call signs.
  RequirePkcs11(functions.C_Sign(session, data, data_size, nullptr, &size));
  std::vector<BYTE> signature(size);
  RequirePkcs11(functions.C_Sign(session, data, data_size, signature.data(), &size));
  // The size query may give more than is needed, so the signature is cut to what was written.
  signature.resize(size);
  return signature;
}

std::vector<BYTE> Pkcs11Token::WriteKeyPair(std::u16string_view container, const EVP_PKEY* key,
                                            DWORD spec, PinPrompt prompt) const {
  // Takes mutex_ itself, so it has to come before the lock further down.
  RequireLogin(prompt);
  // All the numbers are read before anything is written, so an incomplete key leaves no object
  // behind.
  const std::vector<BYTE> modulus = BignumBytes(key, OSSL_PKEY_PARAM_RSA_N);
  const std::vector<BYTE> public_exponent = BignumBytes(key, OSSL_PKEY_PARAM_RSA_E);
  const SecretBytes private_exponent(BignumBytes(key, OSSL_PKEY_PARAM_RSA_D));
  const SecretBytes prime1(BignumBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR1));
  const SecretBytes prime2(BignumBytes(key, OSSL_PKEY_PARAM_RSA_FACTOR2));
  const SecretBytes exponent1(BignumBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT1));
  const SecretBytes exponent2(BignumBytes(key, OSSL_PKEY_PARAM_RSA_EXPONENT2));
  const SecretBytes coefficient(BignumBytes(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
  // The identifier other PKCS #11 tools give a key: the SHA-1 of its modulus.
  const Thumbprint digest = Sha1Of(modulus);
  std::vector<BYTE> id(digest.begin(), digest.end());
  const std::string label = Narrow(container);
  const std::span<const BYTE> label_bytes(reinterpret_cast<const BYTE*>(label.data()),
                                          label.size());
  CK_OBJECT_CLASS private_class = CKO_PRIVATE_KEY;
  CK_OBJECT_CLASS public_class = CKO_PUBLIC_KEY;
  CK_KEY_TYPE key_type = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  // Goes into CKA_DECRYPT of the private key and CKA_ENCRYPT of the public one, from which
  // FindRsaKeys reads the spec back.
  CK_BBOOL decrypt = spec == AT_KEYEXCHANGE ? CK_TRUE : CK_FALSE;
  std::array private_template{
      Attribute(CKA_CLASS, private_class),
      Attribute(CKA_KEY_TYPE, key_type),
      Attribute(CKA_TOKEN, yes),
      Attribute(CKA_PRIVATE, yes),
      Attribute(CKA_SENSITIVE, yes),
      Attribute(CKA_EXTRACTABLE, no),
      Attribute(CKA_SIGN, yes),
      Attribute(CKA_DECRYPT, decrypt),
      BytesAttribute(CKA_LABEL, label_bytes),
      BytesAttribute(CKA_ID, id),
      BytesAttribute(CKA_MODULUS, modulus),
      BytesAttribute(CKA_PUBLIC_EXPONENT, public_exponent),
      BytesAttribute(CKA_PRIVATE_EXPONENT, private_exponent.span()),
      BytesAttribute(CKA_PRIME_1, prime1.span()),
      BytesAttribute(CKA_PRIME_2, prime2.span()),
      BytesAttribute(CKA_EXPONENT_1, exponent1.span()),
      BytesAttribute(CKA_EXPONENT_2, exponent2.span()),
      BytesAttribute(CKA_COEFFICIENT, coefficient.span()),
  };
  // Not CKA_PRIVATE, so it can be read before login, when Keys lists the container by this half
  // alone.
  std::array public_template{
      Attribute(CKA_CLASS, public_class),
      Attribute(CKA_KEY_TYPE, key_type),
      Attribute(CKA_TOKEN, yes),
      Attribute(CKA_PRIVATE, no),
      Attribute(CKA_VERIFY, yes),
      Attribute(CKA_ENCRYPT, decrypt),
      BytesAttribute(CKA_LABEL, label_bytes),
      BytesAttribute(CKA_ID, id),
      BytesAttribute(CKA_MODULUS, modulus),
      BytesAttribute(CKA_PUBLIC_EXPONENT, public_exponent),
  };
  const std::lock_guard lock(mutex_);
  CK_FUNCTION_LIST& functions = module_->functions();
  const CK_SESSION_HANDLE session = Session().get();
  CK_OBJECT_HANDLE private_key = CK_INVALID_HANDLE;
  // Done before the write, so that a write that fails leaves nothing outdated either.
  ForgetContents();
  RequirePkcs11(functions.C_CreateObject(session, private_template.data(),
                                         static_cast<CK_ULONG>(private_template.size()),
                                         &private_key));
  CK_OBJECT_HANDLE public_key = CK_INVALID_HANDLE;
  // The result is held back so that the private key can be destroyed before the error is reported.
  const CK_RV written = functions.C_CreateObject(
      session, public_template.data(), static_cast<CK_ULONG>(public_template.size()), &public_key);
  if (written != CKR_OK) {
    // No private key stays on the card without the rest of its pair.
    functions.C_DestroyObject(session, private_key);
    RequirePkcs11(written);
  }
  return id;
}

void Pkcs11Token::WriteCertificate(std::u16string_view container, std::span<const BYTE> id,
                                   std::span<const BYTE> certificate) const {
  // Decoded before the token is touched: bytes that are no certificate fail with nothing written
  // or replaced.
  const CertificateNames names = NamesOf(certificate);
  const std::string label = Narrow(container);
  const std::span<const BYTE> label_bytes(reinterpret_cast<const BYTE*>(label.data()),
                                          label.size());
  CK_OBJECT_CLASS object_class = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE certificate_type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  // Names no certificate type, so an earlier certificate of another type is replaced too.
  std::array match{Attribute(CKA_CLASS, object_class), BytesAttribute(CKA_ID, id)};
  std::array certificate_template{
      Attribute(CKA_CLASS, object_class),
      Attribute(CKA_CERTIFICATE_TYPE, certificate_type),
      Attribute(CKA_TOKEN, yes),
      Attribute(CKA_PRIVATE, no),
      BytesAttribute(CKA_LABEL, label_bytes),
      BytesAttribute(CKA_ID, id),
      BytesAttribute(CKA_SUBJECT, names.subject),
      BytesAttribute(CKA_ISSUER, names.issuer),
      BytesAttribute(CKA_SERIAL_NUMBER, names.serial),
      BytesAttribute(CKA_VALUE, certificate),
  };
  const std::lock_guard lock(mutex_);
  CK_FUNCTION_LIST& functions = module_->functions();
  const Pkcs11Session& session = Session();
  // Searched before the new object exists, which would otherwise match and be destroyed below.
  const std::vector<CK_OBJECT_HANDLE> earlier = FindObjects(session, match);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  ForgetContents();
  RequirePkcs11(functions.C_CreateObject(session.get(), certificate_template.data(),
                                         static_cast<CK_ULONG>(certificate_template.size()),
                                         &object));
  // Destroyed last, so a failed write leaves the earlier certificate in place.
  for (const CK_OBJECT_HANDLE replaced : earlier)
    functions.C_DestroyObject(session.get(), replaced);
}

void Pkcs11Token::DestroyObjects(std::span<const BYTE> id) const {
  const std::lock_guard lock(mutex_);
  const Pkcs11Session& session = Session();
  // Without a class this matches the private key, the public key and the certificate alike. PKCS
  // #11 shows private objects only after login, so the private key is found only then.
  std::array match{BytesAttribute(CKA_ID, id)};
  ForgetContents();
  // The search has ended before the first object is destroyed. A refusal stops the loop, and what
  // went before it stays destroyed.
  for (const CK_OBJECT_HANDLE object : FindObjects(session, match)) {
    RequirePkcs11(session.functions().C_DestroyObject(session.get(), object));
  }
}

}  // namespace cryptoapi
