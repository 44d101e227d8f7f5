// A present, initialised PKCS #11 token, served as a provider. The process keeps one session per
// token, so that one C_Login serves every later signature, as a card's PIN does for the platform's
// card providers; the PIN itself is never kept. Key objects are found by their CKA_ID once and
// remembered for the session. Calls on the session take turns, since a module's sign operation is
// the state of its session.
#ifndef CRYPTOAPI_SRC_PKCS11_TOKEN_H
#define CRYPTOAPI_SRC_PKCS11_TOKEN_H

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "cryptoapi/windows_types.h"
#include "keys/secret_bytes.h"
#include "pkcs11/pkcs11_module.h"
#include "pkcs11/pkcs11_session.h"
#include "text/byte_order.h"
#include "tokens/pin_prompt.h"

namespace cryptoapi {

// A private key of the token as a container: an RSA private-key object, or, while the token hides
// its private objects until the PIN is given, the public-key object that stands for it.
struct Pkcs11KeyObject {
  std::u16string container;  // CKA_LABEL, or the hex of CKA_ID
  std::vector<BYTE> id;
  std::vector<BYTE> modulus;  // most significant byte first
  std::vector<BYTE> public_exponent;
  DWORD spec = 0;  // AT_KEYEXCHANGE when the key decrypts, else AT_SIGNATURE
};

// What the token's flags say of its user PIN.
struct Pkcs11PinState {
  bool locked = false;
  bool final_try = false;
  bool count_low = false;
  bool pin_pad = false;  // CKF_PROTECTED_AUTHENTICATION_PATH
  bool login_required = false;
};

class Pkcs11Token {
 public:
  Pkcs11Token(std::shared_ptr<const Pkcs11Module> module, CK_SLOT_ID slot, std::string label,
              std::string serial);
  Pkcs11Token(const Pkcs11Token&) = delete;
  Pkcs11Token& operator=(const Pkcs11Token&) = delete;

  [[nodiscard]] const Pkcs11Module& module() const noexcept { return *module_; }
  [[nodiscard]] CK_SLOT_ID slot() const noexcept { return slot_; }
  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  [[nodiscard]] const std::string& serial() const noexcept { return serial_; }

  // The PIN state as the token reports it now: SCARD_W_REMOVED_CARD when it is gone.
  [[nodiscard]] Pkcs11PinState PinState() const;

  // Whether the session kept for the token still answers: the cheap sign of a token that stayed
  // in its slot. A session that fails is closed (a module invalidates every session of a removed
  // token), so the next use opens another; a token without a session has no such sign.
  [[nodiscard]] bool SessionAnswers() const;
  // Whether the slot's token info still names this token: what a module without removal events
  // (a file-backed one, say) answers only by reading its token, so this costs more.
  [[nodiscard]] bool StillInserted() const;

  // The token's RSA keys, each once, in the module's order.
  [[nodiscard]] std::vector<Pkcs11KeyObject> Keys() const;
  // The DER of the X.509 certificate object with CKA_ID `id`, if there is one.
  [[nodiscard]] std::optional<std::vector<BYTE>> CertificateWithId(std::span<const BYTE> id) const;

  // C_Login(CKU_USER) with `pin` (UTF-8, no terminator); a token with a PIN pad is logged in with
  // none and asks on its pad. Logs out first, so a wrong PIN never leaves an earlier login in
  // place.
  void LogIn(std::string_view pin) const;
  // Logs in when the token wants a PIN that the session lacks: asked for on the terminal as
  // `prompt` allows, else SCARD_W_CANCELLED_BY_USER.
  void RequireLogin(PinPrompt prompt) const;

  // C_Sign with CKM_RSA_PKCS of `digest_info` by the private key with CKA_ID `id`.
  [[nodiscard]] std::vector<BYTE> Sign(std::span<const BYTE> id,
                                       std::span<const BYTE> digest_info) const;

  // Writes `key` as the private key `container` (with its public key beside it), the SHA-1 of the
  // modulus as CKA_ID, and gives the CKA_ID. The key is sensitive and never extractable, whatever
  // the import asked: a key on a card does not leave it, as with the platform's card providers.
  // Needs the user PIN, asked for as `prompt` allows.
  std::vector<BYTE> WriteKeyPair(std::u16string_view container, const EVP_PKEY* key, DWORD spec,
                                 PinPrompt prompt) const;
  // Writes `certificate` (DER) with CKA_ID `id` and the label `container`, replacing an earlier
  // certificate object of that CKA_ID.
  void WriteCertificate(std::u16string_view container, std::span<const BYTE> id,
                        std::span<const BYTE> certificate) const;
  // Destroys every object with CKA_ID `id`: the key pair and its certificate.
  void DestroyObjects(std::span<const BYTE> id) const;

 private:
  [[nodiscard]] bool IsLoggedIn() const;  // under mutex_
  void ForgetContents() const noexcept;   // under mutex_
  void LogInLocked(const char* pin, std::size_t pin_size) const;
  [[nodiscard]] const Pkcs11Session& Session() const;                               // under mutex_
  [[nodiscard]] CK_OBJECT_HANDLE PrivateKeyWithId(std::span<const BYTE> id) const;  // under mutex_
  std::shared_ptr<const Pkcs11Module> module_;
  CK_SLOT_ID slot_;
  std::string label_;
  std::string serial_;
  mutable std::mutex mutex_;
  mutable Pkcs11Session session_;
  mutable std::map<std::vector<BYTE>, CK_OBJECT_HANDLE, ByteOrder> private_keys_;
  // What the token holds, read once per session: a card answers each search slowly, and every
  // open of the personal store asks for it. Forgotten when this process changes the token or
  // logs in (which may show private keys); a change by another program is seen once the token
  // was taken out and put back.
  mutable std::optional<std::vector<Pkcs11KeyObject>> keys_;
  mutable std::map<std::vector<BYTE>, std::optional<std::vector<BYTE>>, ByteOrder> certificates_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_TOKEN_H
