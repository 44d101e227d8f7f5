// --pin-file for the commands that use a key: the PIN handed to the key's provider in this
// process before the command's call, so that a script signs with a card without a terminal.
#ifndef QLSIGN_TOOL_PIN_HANDOVER_H
#define QLSIGN_TOOL_PIN_HANDOVER_H

#include <optional>

#include "command_line.h"
#include "utf16.h"

namespace qlsign::tool {

// The option's name, as the commands list it among their valued options.
inline constexpr char kPinFileOption[] = "pin-file";

// Hands the PIN to the key container of the personal store's certificate `serial`. Nothing when
// the option is absent or the PIN was taken; else the exit code of the failure, reported.
[[nodiscard]] std::optional<int> HandPinToCertificateKey(const Arguments& arguments,
                                                         const WideText& serial);
// Hands the PIN to the provider `provider`, as its signature PIN.
[[nodiscard]] std::optional<int> HandPinToProvider(const Arguments& arguments,
                                                   const WideText& provider);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_PIN_HANDOVER_H
