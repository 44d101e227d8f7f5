#include "secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "file_io.h"

namespace qlsign::tool {
namespace {

void WipeBytes(void* bytes, std::size_t size) noexcept {
  // A volatile pointer keeps the compiler from dropping stores to memory about to be freed.
  auto* volatile_bytes = static_cast<volatile unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) volatile_bytes[i] = 0;
}

// The text up to the first line end.
std::string FirstLine(const std::vector<uint8_t>& bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// The controlling terminal for one question, with echo switched off and restored on every path.
class QuietTerminal {
 public:
  QuietTerminal() : descriptor_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (descriptor_ < 0 || ::tcgetattr(descriptor_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    restore_ = ::tcsetattr(descriptor_, TCSAFLUSH, &quiet) == 0;
  }
  ~QuietTerminal() {
    if (restore_) ::tcsetattr(descriptor_, TCSAFLUSH, &saved_);
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  [[nodiscard]] bool usable() const noexcept { return restore_; }

  // One line typed after `prompt`, or nothing at the end of input.
  std::optional<Secret> Ask(const std::string& prompt) const {
    if (::write(descriptor_, prompt.data(), prompt.size()) < 0) return std::nullopt;
    std::string line;
    line.reserve(256);  // one allocation for any PIN, so no stray copy is left behind
    for (;;) {
      char c = 0;
      const ssize_t got = ::read(descriptor_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        Secret discarded(std::move(line));
        return std::nullopt;
      }
      if (c == '\n' || c == '\r') break;
      line += c;
    }
    return Secret(std::move(line));
  }

 private:
  int descriptor_;
  termios saved_{};
  bool restore_ = false;
};

}  // namespace

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) {
  other.Wipe();
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();
  }
  return *this;
}

Secret::~Secret() {
  Wipe();
}

void Secret::Wipe() noexcept {
  WipeBytes(text_.data(), text_.size());
  text_.clear();
}

std::optional<Secret> ReadSecretFile(const std::string& path, std::string& error) {
  std::optional<std::vector<uint8_t>> bytes = ReadAll(path);
  if (!bytes) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  Secret secret(FirstLine(*bytes));
  WipeBytes(bytes->data(), bytes->size());
  return secret;
}

std::optional<Secret> AskSecret(const std::string& prompt, bool confirm, std::string& error) {
  const QuietTerminal terminal;
  if (!terminal.usable()) {
    error = "no terminal to ask on (give the secret in a file)";
    return std::nullopt;
  }
  std::optional<Secret> first = terminal.Ask(prompt + ": ");
  if (!first) {
    error = "no answer";
    return std::nullopt;
  }
  if (!confirm) return first;
  const std::optional<Secret> second = terminal.Ask(prompt + " again: ");
  if (!second || second->text() != first->text()) {
    error = "the two answers differ";
    return std::nullopt;
  }
  return first;
}

std::optional<Secret> ObtainSecret(const std::optional<std::string>& path,
                                   const std::string& prompt, bool confirm, std::string& error) {
  return path ? ReadSecretFile(*path, error) : AskSecret(prompt, confirm, error);
}

}  // namespace qlsign::tool
