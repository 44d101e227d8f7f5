#include "tokens/pinentry_process.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

extern char** environ;

namespace cryptoapi {

namespace {

constexpr char kPinentryVariable[] = "QLSIGN_PINENTRY";
constexpr char kDefaultPinentry[] = "pinentry";

// Nothing the dialog says or fails to say gives a PIN: the prompt was not answered.
[[noreturn]] void Unanswered() {
  throw PlatformError(SCARD_W_CANCELLED_BY_USER);
}

// secure_getenv: a set-user-ID program does not run a program its caller names.
const char* PinentryProgram() noexcept {
  const char* named = ::secure_getenv(kPinentryVariable);
  return named != nullptr && named[0] != '\0' ? named : kDefaultPinentry;
}

// Assuan's escapes for a command's text: '%', CR and LF as %XX.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char unit : text) {
    if (unit == '%') {
      escaped += "%25";
    } else if (unit == '\r') {
      escaped += "%0D";
    } else if (unit == '\n') {
      escaped += "%0A";
    } else {
      escaped += unit;
    }
  }
  return escaped;
}

int HexValue(char digit) noexcept {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// A D line's data, its %XX escapes decoded, appended to `pin`. A NUL would end the PIN early
// for the C callers, so it is refused with a broken escape and a PIN beyond the buffer.
void AppendDecoded(std::string_view data, TypedPin& pin) {
  while (!data.empty()) {
    char byte = data.front();
    std::size_t used = 1;
    if (byte == '%') {
      const int high = data.size() >= 3 ? HexValue(data[1]) : -1;
      const int low = data.size() >= 3 ? HexValue(data[2]) : -1;
      if (high < 0 || low < 0) Unanswered();
      byte = static_cast<char>(high * 16 + low);
      used = 3;
    }
    if (byte == '\0' || !pin.Append(byte)) Unanswered();
    data.remove_prefix(used);
  }
}

bool StartsWithWord(std::string_view line, std::string_view word) noexcept {
  return line.substr(0, word.size()) == word &&
         (line.size() == word.size() || line[word.size()] == ' ');
}

}  // namespace

PinentryProcess::PinentryProcess() {
  int sockets[2];
  // A socket, not a pair of pipes: a write to a dialog that died fails with EPIPE under
  // MSG_NOSIGNAL, and the library sets no SIGPIPE handler of its own.
  Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0,
          SCARD_W_CANCELLED_BY_USER);
  socket_ = sockets[0];
  posix_spawn_file_actions_t actions;
  int spawned = ::posix_spawn_file_actions_init(&actions);
  if (spawned == 0) {
    // dup2 clears close-on-exec on the copies, so the child keeps exactly these two.
    spawned = ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    if (spawned == 0)
      spawned = ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    const char* program = PinentryProgram();
    char* arguments[] = {const_cast<char*>(program), nullptr};
    if (spawned == 0)
      spawned = ::posix_spawnp(&child_, program, &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ::close(sockets[1]);
  if (spawned != 0) child_ = -1;
  try {
    if (spawned != 0) Unanswered();
    AwaitOk(nullptr);  // the greeting
  } catch (...) {
    Finish();
    throw;
  }
}

PinentryProcess::~PinentryProcess() {
  Finish();
}

void PinentryProcess::Finish() noexcept {
  if (socket_ >= 0) {
    SendLine("BYE");
    // The end of input ends a dialog that did not take BYE.
    ::close(socket_);
    socket_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  OPENSSL_cleanse(buffer_.data(), buffer_.size());
  OPENSSL_cleanse(line_.data(), line_.size());
  buffered_ = 0;
}

void PinentryProcess::Set(std::string_view command, std::string_view text) {
  std::string line(command);
  line += ' ';
  line += Escaped(text);
  Require(line.size() < kMaxLine, SCARD_W_CANCELLED_BY_USER);
  if (!SendLine(line)) Unanswered();
  AwaitOk(nullptr);
}

void PinentryProcess::GetPin(TypedPin& pin) {
  pin.Clear();
  try {
    if (!SendLine("GETPIN")) Unanswered();
    AwaitOk(&pin);
  } catch (...) {
    pin.Clear();
    throw;
  }
}

void PinentryProcess::AwaitOk(TypedPin* data) {
  for (;;) {
    const std::string_view line = ReadLine();
    if (StartsWithWord(line, "OK")) return;
    // ERR 83886179 is a cancelled dialog; any other error leaves the PIN unanswered as well.
    if (StartsWithWord(line, "ERR")) Unanswered();
    if (data != nullptr && line.substr(0, 2) == "D ") {
      AppendDecoded(line.substr(2), *data);
    } else if (!StartsWithWord(line, "S") && !line.starts_with('#')) {
      // An INQUIRE or D line nobody asked for, or no line of the protocol at all.
      Unanswered();
    }
  }
}

std::string_view PinentryProcess::ReadLine() {
  OPENSSL_cleanse(line_.data(), line_.size());
  for (;;) {
    if (const void* end = std::memchr(buffer_.data(), '\n', buffered_); end != nullptr) {
      const auto size = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_.data());
      if (size >= line_.size()) Unanswered();
      std::memcpy(line_.data(), buffer_.data(), size);
      std::memmove(buffer_.data(), buffer_.data() + size + 1, buffered_ - size - 1);
      buffered_ -= size + 1;
      OPENSSL_cleanse(buffer_.data() + buffered_, buffer_.size() - buffered_);
      return {line_.data(), size};
    }
    if (buffered_ >= kMaxLine) Unanswered();
    const ssize_t got = ::recv(socket_, buffer_.data() + buffered_, buffer_.size() - buffered_, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Unanswered();  // the dialog went away without an answer
    buffered_ += static_cast<std::size_t>(got);
  }
}

bool PinentryProcess::SendLine(std::string_view line) noexcept {
  const std::string_view parts[] = {line, "\n"};
  for (std::string_view rest : parts) {
    while (!rest.empty()) {
      const ssize_t sent = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  return true;
}

}  // namespace cryptoapi
