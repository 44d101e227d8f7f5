#include "controlling_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace cryptoapi::dialog {

std::optional<ControllingTerminal> ControllingTerminal::Open() noexcept {
  // O_NOCTTY: a process without a controlling terminal fails here (ENXIO) rather than gaining one.
  const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  return ControllingTerminal(descriptor);
}

ControllingTerminal::ControllingTerminal(ControllingTerminal&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ControllingTerminal::~ControllingTerminal() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool ControllingTerminal::Write(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> ControllingTerminal::ReadLine() {
  std::string line;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(descriptor_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input (or a hung-up terminal): a partial line still counts, nothing at all ends.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (byte == '\n') return line;
    line.push_back(byte);
  }
}

}  // namespace cryptoapi::dialog
