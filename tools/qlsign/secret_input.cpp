#include "secret_input.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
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

// The text up to the first line end.
std::string FirstLine(const std::vector<uint8_t>& bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

#ifdef _WIN32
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

// Up to this many rounds of a new secret and its confirmation, before the command gives up.
constexpr int kConfirmationRounds = 3;

std::string NoAnswerText(const SecretPrompt& prompt, bool terminal) {
  return terminal ? prompt.secret + " not given (the prompt was cancelled)"
                  : "no terminal to ask for the " + prompt.secret + " on (give it in a file)";
}

#ifdef _WIN32
// The platform's wording, which the POSIX platform's prompt shows: `New PIN for "NAME" again: `.
std::string PromptText(const SecretPrompt& prompt, bool again) {
  std::string text = prompt.secret;
  if (!prompt.owner.empty()) text += " for \"" + prompt.owner + '"';
  if (again) text += " again";
  return text + ": ";
}

// One answer on the console, asked again while it is too short; nothing when there is no console
// or the answer is empty.
std::optional<Secret> AskOnce(const SecretPrompt& prompt, bool again, std::string& error) {
  const QuietTerminal terminal;
  if (!terminal.usable()) {
    error = NoAnswerText(prompt, false);
    return std::nullopt;
  }
  for (;;) {
    std::optional<Secret> answer = terminal.Ask(PromptText(prompt, again));
    if (!answer || answer->text().empty()) {
      error = NoAnswerText(prompt, true);
      return std::nullopt;
    }
    if (answer->text().size() >= prompt.minBytes) return answer;
    std::fprintf(stderr, "%s too short: at least %zu bytes; once more.\n", prompt.secret.c_str(),
                 prompt.minBytes);
  }
}
#else
bool HasTerminal() {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  ::close(terminal);
  return true;
}

// One answer through the platform's prompt, which refuses one that is too short as it is typed.
std::optional<Secret> AskOnce(const SecretPrompt& prompt, bool again, std::string& error) {
  std::array<char, 256> answer{};
  DWORD size = 0;
  const BOOL asked = QLSignAskSecret(
      prompt.secret.c_str(), prompt.owner.c_str(), static_cast<DWORD>(prompt.minBytes),
      again ? QLSIGN_ASK_AGAIN : 0, answer.data(), static_cast<DWORD>(answer.size()), &size);
  if (!asked) {
    error = NoAnswerText(prompt, HasTerminal());
    return std::nullopt;
  }
  Secret secret(std::string(answer.data(), size));
  WipeBytes(answer.data(), answer.size());
  return secret;
}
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

std::optional<Secret> AskSecret(const SecretPrompt& prompt, std::string& error) {
  for (int round = 0; round < kConfirmationRounds; ++round) {
    std::optional<Secret> first = AskOnce(prompt, false, error);
    if (!first || !prompt.confirm) return first;
    const std::optional<Secret> second = AskOnce(prompt, true, error);
    if (!second) return std::nullopt;
    if (second->text() == first->text()) return first;
    std::fprintf(stderr, "qlsign: the two %ss differ; once more.\n", prompt.secret.c_str());
  }
  error = "the " + prompt.secret + " was not entered the same way twice";
  return std::nullopt;
}

std::optional<Secret> ObtainSecret(const std::optional<std::string>& path,
                                   const SecretPrompt& prompt, std::string& error) {
  if (!path) return AskSecret(prompt, error);
  std::optional<Secret> secret = ReadSecretFile(*path, error);
  if (secret && secret->text().size() < prompt.minBytes) {
    error = "the " + prompt.secret + " in " + *path + " is too short: it needs at least " +
            std::to_string(prompt.minBytes) + " bytes";
    return std::nullopt;
  }
  return secret;
}

std::optional<Secret> ObtainSecret(const std::optional<std::string>& path,
                                   const std::string& secret, bool confirm, std::string& error) {
  return ObtainSecret(path, SecretPrompt{secret, "", confirm, 1}, error);
}

}  // namespace qlsign::tool
