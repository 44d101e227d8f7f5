#include "secret_input.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#endif

#include <array>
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

// The whole of the string's storage, not only its text: a short text lives inside the string
// object, and a move copies it out, leaving the bytes behind the terminator it writes.
void WipeStorage(std::string& text) noexcept {
  WipeBytes(text.data(), text.capacity());
  text.clear();
}

// Appends `c`; a full string is moved to a larger one here, and its old storage wiped, rather than
// grown by the string itself, which would leave a copy of the text in freed memory.
void AppendKeepingNoCopy(std::string& line, char c) {
  if (line.size() == line.capacity()) {
    std::string larger;
    larger.reserve(2 * line.capacity());
    larger.assign(line);
    WipeStorage(line);
    line.swap(larger);
  }
  line += c;
}

// One line read a character at a time with `read_one` (which returns what read(2) would), or
// nothing at the end of input.
template <class ReadOne>
std::optional<Secret> ReadLine(ReadOne read_one) {
  std::string line;
  line.reserve(256);  // one allocation for any PIN
  for (;;) {
    char c = 0;
    const auto got = read_one(c);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Secret discarded(std::move(line));
      return std::nullopt;
    }
    if (c == '\n' || c == '\r') return Secret(std::move(line));
    AppendKeepingNoCopy(line, c);
  }
}

// The text up to the first line end.
std::string FirstLine(const std::vector<uint8_t>& bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

#ifndef _WIN32
// The signals that end the process while it asks (Ctrl-C, Ctrl-\, a hang-up, a kill): the
// terminal gets its echo back before the process ends, as the signal's default would end it.
constexpr std::array kEndingSignals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The terminal of the open question, for the handler; one question is open at a time.
int question_terminal = -1;
termios question_settings{};

extern "C" void RestoreTerminalAndEnd(int signal) {
  ::tcsetattr(question_terminal, TCSAFLUSH, &question_settings);
  // SA_RESETHAND gave the signal its default back: it ends the process once the handler returns.
  ::raise(signal);
}

// The controlling terminal for one question, with echo switched off and restored on every path,
// also when a signal ends the process meanwhile.
class QuietTerminal {
 public:
  QuietTerminal() : descriptor_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (descriptor_ < 0 || ::tcgetattr(descriptor_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    CatchEndingSignals();
    restore_ = ::tcsetattr(descriptor_, TCSAFLUSH, &quiet) == 0;
  }
  ~QuietTerminal() {
    if (restore_) ::tcsetattr(descriptor_, TCSAFLUSH, &saved_);
    if (caught_) {
      for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
      }
      question_terminal = -1;
    }
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  [[nodiscard]] bool usable() const noexcept { return restore_; }

  // One line typed after `prompt`, or nothing at the end of input.
  std::optional<Secret> Ask(const std::string& prompt) const {
    if (::write(descriptor_, prompt.data(), prompt.size()) < 0) return std::nullopt;
    return ReadLine([this](char& c) { return ::read(descriptor_, &c, 1); });
  }

 private:
  // Signals that the process ignores stay ignored.
  void CatchEndingSignals() {
    question_terminal = descriptor_;
    question_settings = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    caught_ = true;
  }

  int descriptor_;
  termios saved_{};
  bool restore_ = false;
  bool caught_ = false;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};
#else
// The console for one question, with echo switched off and restored on every path.
class QuietTerminal {
 public:
  QuietTerminal()
      : input_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr)),
        output_(CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE) return;
    if (!GetConsoleMode(input_, &saved_)) return;
    restore_ = SetConsoleMode(input_, saved_ & ~DWORD{ENABLE_ECHO_INPUT}) != 0;
  }
  ~QuietTerminal() {
    if (restore_) SetConsoleMode(input_, saved_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  [[nodiscard]] bool usable() const noexcept { return restore_; }

  std::optional<Secret> Ask(const std::string& prompt) const {
    DWORD written = 0;
    if (!WriteFile(output_, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr)) {
      return std::nullopt;
    }
    std::optional<Secret> line = ReadLine([this](char& c) -> long {
      DWORD got = 0;
      return ReadFile(input_, &c, 1, &got, nullptr) ? static_cast<long>(got) : -1;
    });
    WriteFile(output_, "\r\n", 2, &written, nullptr);
    return line;
  }

 private:
  HANDLE input_;
  HANDLE output_;
  DWORD saved_ = 0;
  bool restore_ = false;
};
#endif

}  // namespace

Secret::Secret(std::string text) noexcept : text_(std::move(text)) {
  WipeStorage(text);
}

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
  WipeStorage(text_);
}

WideSecret::WideSecret(const Secret& secret) : text_(ToUtf16(secret.text())) {}

WideSecret::~WideSecret() {
  WipeBytes(text_.data(), text_.size() * sizeof(CSP_WCHAR));
}

std::optional<Secret> ReadSecretFile(const std::string& path, std::string& error) {
  std::optional<std::vector<uint8_t>> bytes = ReadAll(path, &error);
  if (!bytes) return std::nullopt;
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
