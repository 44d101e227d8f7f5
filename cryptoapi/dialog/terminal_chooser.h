// The conversation on the terminal: the numbered list, the prompt, and the user's answer.
#ifndef CRYPTOAPI_DIALOG_TERMINAL_CHOOSER_H
#define CRYPTOAPI_DIALOG_TERMINAL_CHOOSER_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "controlling_terminal.h"
#include "offered_certificate.h"

namespace cryptoapi::dialog {

// The index of the entry the user chose, or none: an empty line, "q" or the end of input cancel,
// and a list without entries offers nothing to choose. A number that names no entry asks again.
[[nodiscard]] std::optional<std::size_t> ChooseOnTerminal(
    ControllingTerminal& terminal, const std::string& title,
    const std::vector<OfferedCertificate>& offered);

}  // namespace cryptoapi::dialog

#endif  // CRYPTOAPI_DIALOG_TERMINAL_CHOOSER_H
