/*
 * Prints a numbered list once, then repeats prompt and answer until the user picks an entry,
 * cancels or the terminal fails. Each line read is trimmed by Trimmed, checked for a cancel, and
 * only then parsed by EntryNumber. Users see numbers from 1, while the caller gets an index from 0
 * into `offered`, so the list must keep its order between display and use.
 */
#include "terminal_chooser.h"

#include <string_view>

namespace cryptoapi::dialog {
namespace {

// The result is a view into `text`, so the string behind it must outlive it; ChooseOnTerminal
// keeps the line alive for the whole round.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The 1-based entry number a line names, if it is one of 1 to `count`.
std::optional<std::size_t> EntryNumber(std::string_view answer, std::size_t count) {
  // Nine digits reach at most 999999999, which fits even a 32-bit size_t, so the sum below cannot
  // overflow. Leading zeros are accepted: "007" names entry 7.
  if (answer.empty() || answer.size() > 9) return std::nullopt;
  std::size_t number = 0;
  for (const char digit : answer) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(digit - '0');
  }
  if (number < 1 || number > count) return std::nullopt;
  return number;
}

// Entries are written as they are, so names and title must already have passed PrintableUtf8.
std::string ListText(const std::string& title, const std::vector<OfferedCertificate>& offered) {
  std::string text = title + "\n";
  for (std::size_t index = 0; index < offered.size(); ++index) {
    const OfferedCertificate& entry = offered[index];
    text += "  " + std::to_string(index + 1) + ") " + entry.subjectCommonName + "\n";
    text += "     issued by " + entry.issuerCommonName + "\n";
    text += "     serial " + entry.serialText + ", valid " + entry.validFrom + " to " +
            entry.validTo + "\n";
  }
  return text;
}

}  // namespace

std::optional<std::size_t> ChooseOnTerminal(ControllingTerminal& terminal, const std::string& title,
                                            const std::vector<OfferedCertificate>& offered) {
  if (offered.empty()) {
    terminal.Write(title + "\nNo certificate to choose from.\n");
    return std::nullopt;
  }
  // A failed write ends the choice here, before any prompt, and counts as a cancel.
  if (!terminal.Write(ListText(title, offered))) return std::nullopt;
  const std::string range = offered.size() == 1 ? "1" : "1-" + std::to_string(offered.size());
  const std::string prompt = "Number of the certificate (" + range + "), Enter or q cancels: ";
  for (;;) {
    if (!terminal.Write(prompt)) return std::nullopt;
    const std::optional<std::string> line = terminal.ReadLine();
    if (!line) {
      terminal.Write("\n");  // the end of input left the cursor after the prompt
      return std::nullopt;
    }
    const std::string_view answer = Trimmed(*line);
    // This test must come before EntryNumber, which would reject an empty line or "q" and so ask
    // again instead of cancelling.
    if (answer.empty() || answer == "q" || answer == "Q") return std::nullopt;
    // With three entries, "3" returns index 2, while "0" and "4" fall through to the message and a
    // new prompt.
    if (const auto number = EntryNumber(answer, offered.size())) return *number - 1;
    terminal.Write("No entry " + std::string(answer) + ".\n");
  }
}

}  // namespace cryptoapi::dialog
