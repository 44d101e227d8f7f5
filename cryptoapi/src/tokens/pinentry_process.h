// A pinentry program (the PIN dialog of a desktop session) run as a child, spoken to in the
// Assuan protocol over a socket on its standard input and output.
#ifndef CRYPTOAPI_SRC_PINENTRY_PROCESS_H
#define CRYPTOAPI_SRC_PINENTRY_PROCESS_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "tokens/pin_prompt.h"

namespace cryptoapi {

// The program that $QLSIGN_PINENTRY names, else `pinentry` on PATH. Started with its argument
// vector (no shell) and the process's environment; the PIN never goes into either. It is told
// BYE and waited for when the owner goes. SCARD_W_CANCELLED_BY_USER when it cannot be started or
// does not greet, when it answers a command with ERR (a cancelled dialog says ERR 83886179), and
// when it breaks the protocol: no PIN is taken from it then.
class PinentryProcess {
 public:
  PinentryProcess();
  PinentryProcess(const PinentryProcess&) = delete;
  PinentryProcess& operator=(const PinentryProcess&) = delete;
  ~PinentryProcess();

  // Sends `command` with `text` (UTF-8; '%', CR and LF percent-escaped on the way) and waits
  // for its OK.
  void Set(std::string_view command, std::string_view text);
  // GETPIN: the dialog's answer, its D lines' percent-escapes decoded, into `pin`; empty when
  // the user confirmed an empty entry.
  void GetPin(TypedPin& pin);

 private:
  // Reads the reply to the last command up to its OK, taking D lines into `data` when given.
  void AwaitOk(TypedPin* data);
  // The next line without its LF, in `line_`, which is wiped before it is reused.
  std::string_view ReadLine();
  // False when the dialog is gone.
  bool SendLine(std::string_view line) noexcept;
  // Says BYE, closes the socket and waits for the child; wipes what was read.
  void Finish() noexcept;

  int socket_ = -1;
  pid_t child_ = -1;
  // An Assuan line is at most 1000 bytes with its LF; D lines carry the PIN, so the buffer is
  // wiped when it goes.
  static constexpr std::size_t kMaxLine = 1000;
  std::array<char, 2 * kMaxLine> buffer_{};
  std::size_t buffered_ = 0;
  std::array<char, kMaxLine> line_{};
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PINENTRY_PROCESS_H
