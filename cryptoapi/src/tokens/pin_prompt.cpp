#include "tokens/pin_prompt.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <openssl/crypto.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;
constexpr char kBackspace = 0x08;
constexpr char kCtrlU = 0x15;
constexpr char kDelete = 0x7F;
constexpr char kBell = 0x07;

bool IsUtf8Continuation(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
bool StartsC1Control(std::string_view text) noexcept {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
         static_cast<unsigned char>(text[1]) >= 0x80 && static_cast<unsigned char>(text[1]) <= 0x9F;
}

// Control characters of a name (C0, DEL and C1) would act on the terminal, which could then show
// another prompt than ours: they are shown as '?'.
std::string Printable(std::string_view name) {
  std::string text;
  while (!name.empty()) {
    const auto unit = static_cast<unsigned char>(name.front());
    const std::size_t length = StartsC1Control(name) ? 2 : 1;
    text += unit < 0x20 || unit == 0x7F || length == 2 ? '?' : name.front();
    name.remove_prefix(length);
  }
  return text;
}

// "PIN for "NAME"": the token a PIN is asked for or entered on.
std::string PinOfText(std::string_view token_name) {
  std::string text = "PIN for \"";
  text += Printable(token_name);
  text += '"';
  return text;
}

// The prompt names the token (or file), so that the user knows which secret is meant.
std::string PromptText(const SecretQuestion& question) {
  std::string text(question.secret);
  if (!question.owner.empty()) {
    text += " for \"";
    text += Printable(question.owner);
    text += '"';
  }
  if (question.again) text += " again";
  if (const std::optional<std::uint32_t> count = question.tries_left.count) {
    text += " (" + std::to_string(*count) + (*count == 1 ? " try" : " tries") + " left)";
  } else if (question.tries_left.few) {
    text += " (few tries left)";
  }
  text += ": ";
  return text;
}

// "New PIN too short: at least 4 bytes; once more.", after an answer that is too short.
std::string TooShortText(const SecretQuestion& question) {
  // Appended piece by piece: GCC 12 at -O3 misjudges `"\n" + std::string(...)` (-Wrestrict).
  std::string text = "\n";
  text += question.secret;
  text += " too short: at least ";
  text += std::to_string(question.min_bytes);
  text += " bytes; once more.\n";
  return text;
}

// The controlling terminal, switched to reading a secret byte by byte (no echo, no line editing
// of its own, no signals from Ctrl-C) until it goes, when its settings are restored and the line
// the user typed on is ended.
class SecretEntryTerminal {
 public:
  SecretEntryTerminal() {
    // O_NOCTTY: a process without a controlling terminal fails here (ENXIO) rather than gaining
    // one, and nobody is waited for.
    descriptor_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    Require(descriptor_ >= 0, SCARD_W_CANCELLED_BY_USER);
    if (::tcgetattr(descriptor_, &saved_) != 0) {
      ::close(descriptor_);
      throw PlatformError(SCARD_W_CANCELLED_BY_USER);
    }
    termios entry = saved_;
    entry.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    entry.c_cc[VMIN] = 1;
    entry.c_cc[VTIME] = 0;
    // Typeahead from before the prompt is not taken as the PIN.
    if (::tcsetattr(descriptor_, TCSAFLUSH, &entry) != 0) {
      ::close(descriptor_);
      throw PlatformError(SCARD_W_CANCELLED_BY_USER);
    }
  }
  SecretEntryTerminal(const SecretEntryTerminal&) = delete;
  SecretEntryTerminal& operator=(const SecretEntryTerminal&) = delete;
  ~SecretEntryTerminal() {
    while (::tcsetattr(descriptor_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
    Write("\n");
    ::close(descriptor_);
  }

  void Write(std::string_view text) noexcept {
    while (!text.empty()) {
      const ssize_t written = ::write(descriptor_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // The next byte typed, or false at the end of input or when the terminal is gone.
  bool Read(char& byte) noexcept {
    for (;;) {
      const ssize_t got = ::read(descriptor_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      return got == 1;
    }
  }

 private:
  int descriptor_ = -1;
  termios saved_{};
};

// Reads the entry up to Enter: false when the user cancels it.
bool ReadEntry(SecretEntryTerminal& terminal, TypedPin& pin) {
  for (;;) {
    char byte = 0;
    if (!terminal.Read(byte)) return false;
    switch (byte) {
      case '\r':
      case '\n':
        return !pin.empty();
      case kCtrlC:
      case kCtrlD:
        return false;
      case kBackspace:
      case kDelete:
        pin.EraseCharacter();
        break;
      case kCtrlU:
        pin.Clear();
        break;
      default:
        // Other control bytes (the start of a function key's sequence, say) are no part of a PIN.
        if (static_cast<unsigned char>(byte) < 0x20) break;
        if (!pin.Append(byte)) terminal.Write(std::string_view(&kBell, 1));
    }
  }
}

}  // namespace

TypedPin::~TypedPin() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

bool TypedPin::Append(char byte) noexcept {
  if (size_ == kMaxBytes) return false;
  bytes_[size_++] = byte;
  return true;
}

void TypedPin::EraseCharacter() noexcept {
  while (size_ > 0 && IsUtf8Continuation(bytes_[size_ - 1])) bytes_[--size_] = 0;
  if (size_ > 0) bytes_[--size_] = 0;
}

void TypedPin::Clear() noexcept {
  OPENSSL_cleanse(bytes_.data(), size_);
  size_ = 0;
}

void AskForSecret(const SecretQuestion& question, TypedPin& answer) {
  answer.Clear();
  bool entered = false;
  {
    SecretEntryTerminal terminal;
    terminal.Write(PromptText(question));
    for (;;) {
      entered = ReadEntry(terminal, answer);
      if (!entered || answer.view().size() >= question.min_bytes) break;
      answer.Clear();
      terminal.Write(TooShortText(question));
      terminal.Write(PromptText(question));
    }
  }
  if (!entered) {
    answer.Clear();
    throw PlatformError(SCARD_W_CANCELLED_BY_USER);
  }
}

void AskForPin(std::string_view token_name, PinTries tries_left, TypedPin& pin) {
  AskForSecret({.secret = "PIN", .owner = token_name, .tries_left = tries_left}, pin);
}

void ShowPinPadNotice(std::string_view token_name) {
  // Only shown, never read: the terminal keeps its settings.
  const int descriptor = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  Require(descriptor >= 0, SCARD_W_CANCELLED_BY_USER);
  std::string text = PinOfText(token_name) + ": enter it on the reader's PIN pad\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(descriptor, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(descriptor);
}

}  // namespace cryptoapi
