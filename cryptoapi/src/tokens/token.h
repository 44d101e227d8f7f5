// A token-kind provider: a provider that behaves like a smart card's. It has a user PIN and an
// admin PIN, names its new containers itself, and keeps every private key sealed to its wrapping
// key pair, whose private half either PIN opens; so keys are added and certificates read without
// a PIN, and a private key is used only after the user PIN was given. As on a card, each PIN is
// blocked after five wrong tries in a row: the user PIN until the admin PIN unblocks it, the admin
// PIN for good. Its record lives in providers/<encoded id>/ of the platform folder, with its
// containers, and providers/<encoded id>.lock serialises the checks of its PINs.
#ifndef CRYPTOAPI_SRC_TOKEN_H
#define CRYPTOAPI_SRC_TOKEN_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "containers/key_containers.h"
#include "openssl/openssl_owners.h"
#include "keys/secret_bytes.h"
#include "tokens/token_record.h"

namespace cryptoapi {

// Wrong tries in a row after which a PIN is blocked.
inline constexpr std::uint32_t kPinTriesAllowed = 5;
// A PIN has 4 to 255 bytes.
inline constexpr std::size_t kShortestPin = 4;
inline constexpr std::size_t kLongestPin = 255;

class Token {
 public:
  // The token named `name` (ASCII case does not matter), or null when no token has that name.
  // NTE_KEYSET_ENTRY_BAD when its record is damaged.
  [[nodiscard]] static std::shared_ptr<const Token> Find(std::u16string_view name);

  // Makes the token `name` of `provider_type` with the user PIN `pin` and the admin PIN
  // `admin_pin`: SCARD_E_INVALID_CHV for a PIN of a length no PIN has, NTE_EXISTS when a token
  // of that name exists, NTE_BAD_KEYSET_PARAM for a name that cannot be one (empty, or too
  // long).
  static void Create(std::u16string_view name, DWORD provider_type, std::string_view pin,
                     std::string_view admin_pin);

  // The names of all tokens, in the order containers are enumerated in. A token whose record
  // does not read is left out: Find fails for it.
  [[nodiscard]] static std::vector<std::u16string> Names();

  // A token whose record is there but does not read: its name as its folder keeps it (in lower
  // case), and why, NTE_KEYSET_ENTRY_BAD for a damaged record.
  struct UnreadableRecord {
    std::u16string name;
    DWORD error = 0;
  };
  // All of them, in the order of Names.
  [[nodiscard]] static std::vector<UnreadableRecord> UnreadableRecords();

  // Removes the token `name` with all its containers when its record is damaged; false, with
  // nothing changed, when it is not.
  static bool RemoveIfDamaged(std::u16string_view name);

  explicit Token(TokenRecord record);

  [[nodiscard]] const std::u16string& name() const noexcept { return record_.name; }
  [[nodiscard]] DWORD provider_type() const noexcept { return record_.provider_type; }
  // Tells this token from an earlier token of the same name; it stays the same when a PIN
  // changes.
  [[nodiscard]] std::span<const BYTE> identity() const noexcept { return record_.identity; }

  [[nodiscard]] std::shared_ptr<const KeyContainers> Containers() const;

  // A name that no container of the token has, for a container requested without a name.
  [[nodiscard]] std::u16string NewContainerName() const;

  // `private_blob` sealed to the wrapping key: no PIN needed.
  [[nodiscard]] std::vector<BYTE> SealKey(std::span<const BYTE> private_blob) const;
  // The private blob that SealKey sealed, opened with the wrapping key's private half.
  [[nodiscard]] SecretBytes OpenKey(const EVP_PKEY* wrapping_key,
                                    std::span<const BYTE> sealed) const;

  // The PIN checks below count each try on disk before the PIN is tried, so no process can try
  // a PIN without its try counting, and reset the count when the PIN is right. They fail with
  // SCARD_W_CHV_BLOCKED when the PIN is blocked (nothing is tried), SCARD_W_WRONG_CHV when the
  // PIN is wrong (a PIN of a length no PIN has is wrong without counting), NTE_KEYSET_NOT_DEF
  // when the token was removed meanwhile.

  // The wrapping key's private half for the user PIN `pin`.
  [[nodiscard]] PkeyPtr OpenWrappingKey(std::string_view pin) const;

  // Checks the user PIN `pin` and makes `new_pin` the user PIN; SCARD_E_INVALID_CHV, before any
  // check, for a new PIN of a length no PIN has.
  void ChangePin(std::string_view pin, std::string_view new_pin) const;

  // Checks the admin PIN `admin_pin`, makes `new_pin` the user PIN and unblocks it; fails as
  // ChangePin does.
  void UnblockPin(std::string_view admin_pin, std::string_view new_pin) const;

  struct PinTries {
    std::uint32_t pin = 0;
    std::uint32_t admin_pin = 0;
  };
  // The tries each PIN has left before it is blocked, as they are now.
  [[nodiscard]] PinTries TriesLeft() const;

  // Removes the token with all its containers. Its record goes out of sight first, by one rename,
  // so a crash on the way leaves no half token, and its name is free at once.
  void Remove() const;

 private:
  [[nodiscard]] std::string Folder() const;
  // The record as it is on disk now: NTE_KEYSET_NOT_DEF when this token was removed.
  [[nodiscard]] TokenRecord CurrentRecord() const;
  // Under the token's lock; removes the temporaries of writers that died first.
  void WriteRecord(const TokenRecord& record) const;
  // Checks `pin` against the seal `which` of `record`, under the token's lock; the wrapping key's
  // private blob when it is right.
  [[nodiscard]] SecretBytes CheckPin(TokenRecord& record, PinSeal TokenRecord::*which,
                                     std::string_view pin) const;
  // Checks the PIN `which` and makes `new_pin` the user PIN.
  void ResealPin(PinSeal TokenRecord::*which, std::string_view pin, std::string_view new_pin) const;

  TokenRecord record_;
  PkeyPtr wrapping_public_key_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_H
