// The controlling terminal of the process (/dev/tty), opened for one conversation. Standard input
// and output are left to the application, which may have redirected them.
#ifndef CRYPTOAPI_DIALOG_CONTROLLING_TERMINAL_H
#define CRYPTOAPI_DIALOG_CONTROLLING_TERMINAL_H

#include <optional>
#include <string>
#include <string_view>

namespace cryptoapi::dialog {

class ControllingTerminal {
 public:
  // None when the process has no controlling terminal; opening never waits.
  [[nodiscard]] static std::optional<ControllingTerminal> Open() noexcept;

  ControllingTerminal(ControllingTerminal&& other) noexcept;
  ControllingTerminal& operator=(ControllingTerminal&&) = delete;
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;
  ~ControllingTerminal();

  // Everything of `text`, or false when the terminal is gone.
  bool Write(std::string_view text) noexcept;
  // One line without its newline; none at the end of input or when the terminal is gone.
  [[nodiscard]] std::optional<std::string> ReadLine();

 private:
  explicit ControllingTerminal(int descriptor) noexcept : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace cryptoapi::dialog

#endif  // CRYPTOAPI_DIALOG_CONTROLLING_TERMINAL_H
