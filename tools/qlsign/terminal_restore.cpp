#include "terminal_restore.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#endif

namespace qlsign::tool {

#ifndef _WIN32
namespace {

// What the handler needs. A signal handler can reach nothing else: written once, before any
// handler is installed, and only read from then on.
struct KeptTerminal {
  int descriptor = -1;
  termios settings{};
};
KeptTerminal kept_terminal;

constexpr tcflag_t kEntryFlags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// Async-signal-safe: tcgetattr, tcsetattr, sigaction and raise are. The settings are written back
// only when a question changed them: a process in the background that writes the terminal's
// settings is stopped (SIGTTOU), and one killed while idle has nothing to put back.
void RestoreAndEnd(int signal_number) {
  const int saved_errno = errno;
  termios now{};
  if (::tcgetattr(kept_terminal.descriptor, &now) == 0 &&
      (now.c_lflag & kEntryFlags) != (kept_terminal.settings.c_lflag & kEntryFlags)) {
    (void)::tcsetattr(kept_terminal.descriptor, TCSANOW, &kept_terminal.settings);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  (void)::sigaction(signal_number, &default_action, nullptr);
  errno = saved_errno;
  (void)::raise(signal_number);  // ends the process as the signal would have, once unblocked
}

void RestoreOn(int signal_number) noexcept {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction restoring {};
  restoring.sa_handler = RestoreAndEnd;
  sigemptyset(&restoring.sa_mask);
  (void)::sigaction(signal_number, &restoring, nullptr);
}

}  // namespace

void RestoreTerminalOnSignals() noexcept {
  if (kept_terminal.descriptor >= 0) return;
  // O_NOCTTY: a process without a terminal does not gain one here.
  const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return;
  if (::tcgetattr(descriptor, &kept_terminal.settings) != 0) {
    ::close(descriptor);
    return;
  }
  kept_terminal.descriptor = descriptor;  // kept open until the process ends
  for (const int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) RestoreOn(signal_number);
}
#else
void RestoreTerminalOnSignals() noexcept {}
#endif

}  // namespace qlsign::tool
