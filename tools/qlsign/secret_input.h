// Secrets (PINs, PFX passwords) for the commands: read from a file named on the command line, or
// asked for on the controlling terminal with echo off, by the platform's own prompt on POSIX; never
// taken from the command line itself, where other users and the shell's history would see them.
// Every copy is wiped when it goes.
#ifndef QLSIGN_TOOL_SECRET_INPUT_H
#define QLSIGN_TOOL_SECRET_INPUT_H

#include <cstddef>
#include <optional>
#include <string>

#include "utf16.h"

namespace qlsign::tool {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) noexcept;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  void Wipe() noexcept;
  std::string text_;
};

// A secret as UTF-16, for the platform's wide-text calls; wiped as Secret is.
class WideSecret {
 public:
  explicit WideSecret(const Secret& secret);
  WideSecret(const WideSecret&) = delete;
  WideSecret& operator=(const WideSecret&) = delete;
  ~WideSecret();

  [[nodiscard]] const WideText& text() const noexcept { return text_; }

 private:
  WideText text_;
};

// The first line of the file at `path` (without its line end). Nothing, with `error` set, when
// the file cannot be read.
[[nodiscard]] std::optional<Secret> ReadSecretFile(const std::string& path, std::string& error);

// What a command asks for: the secret ("PIN", "New PIN", "Admin PIN", "Password"), whose it is
// (a token's or a file's name; empty for none), whether it is a new one, asked twice to confirm
// it, and the fewest bytes it has.
struct SecretPrompt {
  std::string secret;
  std::string owner;
  bool confirm = false;
  std::size_t minBytes = 1;
};

// Asks with the platform's prompt (`New PIN for "Office Token": `) on the controlling terminal:
// an answer that is too short is refused as it is entered and asked again, and so are two answers
// to `confirm` that differ, up to three times. Nothing, with `error` set, when there is no
// terminal, the user cancels, or the answers never agree.
[[nodiscard]] std::optional<Secret> AskSecret(const SecretPrompt& prompt, std::string& error);

// The secret from `path` when one is given (too short is then an error), else from the terminal.
[[nodiscard]] std::optional<Secret> ObtainSecret(const std::optional<std::string>& path,
                                                 const SecretPrompt& prompt, std::string& error);
// The same for a secret of nobody in particular, of any length.
[[nodiscard]] std::optional<Secret> ObtainSecret(const std::optional<std::string>& path,
                                                 const std::string& secret, bool confirm,
                                                 std::string& error);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_SECRET_INPUT_H
