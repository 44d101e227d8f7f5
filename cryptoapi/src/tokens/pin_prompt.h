// The PIN of a token, asked for on the controlling terminal when one of its keys is used before
// its PIN was given in the process, as a card's provider asks when a card key signs.
#ifndef CRYPTOAPI_SRC_PIN_PROMPT_H
#define CRYPTOAPI_SRC_PIN_PROMPT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cryptoapi {

// Whether a use of a token's key may ask the user for a PIN the process lacks. Whoever uses the
// key says so: a context made with CRYPT_SILENT, and a message signed with
// CRYPT_MESSAGE_SILENT_KEYSET_FLAG, never ask.
enum class PinPrompt { kForbidden, kAllowed };

// A PIN as it is typed, in a buffer of its own that is wiped when it goes; it is handed on as a
// view and never copied.
class TypedPin {
 public:
  static constexpr std::size_t kMaxBytes = 255;

  TypedPin() noexcept = default;
  TypedPin(const TypedPin&) = delete;
  TypedPin& operator=(const TypedPin&) = delete;
  ~TypedPin();

  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), size_}; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  // False, and nothing is taken, when the PIN is at its longest.
  bool Append(char byte) noexcept;
  // Erases the last character: every byte of its UTF-8 sequence.
  void EraseCharacter() noexcept;
  void Clear() noexcept;

 private:
  std::array<char, kMaxBytes> bytes_{};
  std::size_t size_ = 0;
};

// What a prompt tells of the tries left before the PIN is blocked: their number, or only that few
// are left (a PKCS #11 token says no more than that), or nothing.
struct PinTries {
  // Not explicit: a number, or none, is what most tokens know.
  PinTries(std::optional<std::uint32_t> left = std::nullopt) noexcept : count(left) {}
  static PinTries Few() noexcept {
    PinTries tries;
    tries.few = true;
    return tries;
  }

  std::optional<std::uint32_t> count;
  bool few = false;
};

// What one prompt asks for: the secret's name ("PIN", "New PIN", "Password"), whose it is (a
// token's name, a file's name, UTF-8; nothing for none), the tries it has left, and the fewest
// bytes an answer has.
struct SecretQuestion {
  std::string_view secret = "PIN";
  std::string_view owner;
  PinTries tries_left;
  std::size_t min_bytes = 1;
  // The second time a new secret is asked for, to confirm it.
  bool again = false;
};

// Asks the question on the controlling terminal and reads the answer into `answer` with echo off:
// `Secret for "owner" (3 tries left): `. An answer shorter than `min_bytes` is refused as soon as
// Enter ends it: the user is told the length and asked again. Line editing and cancelling as
// AskForPin says.
void AskForSecret(const SecretQuestion& question, TypedPin& answer);

// Asks for the PIN of the token `token_name` (UTF-8) on the controlling terminal and reads it into
// `pin` with echo off; `tries_left`, when known, is shown, so that the user is warned before the
// PIN is blocked. Enter ends it; Backspace or DEL erases a character, Ctrl-U the whole entry.
// SCARD_W_CANCELLED_BY_USER at once when the process has no controlling terminal, and when the
// user cancels: Ctrl-C, Ctrl-D, the end of input, or an empty entry. The terminal's settings are
// restored on every path.
void AskForPin(std::string_view token_name, PinTries tries_left, TypedPin& pin);

// Tells the user on the controlling terminal to enter the PIN of `token_name` on the reader's PIN
// pad: SCARD_W_CANCELLED_BY_USER when the process has no controlling terminal, since no one would
// know that the reader waits.
void ShowPinPadNotice(std::string_view token_name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PIN_PROMPT_H
