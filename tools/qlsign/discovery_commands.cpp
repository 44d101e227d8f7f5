// qlsign first, count, list and select: the personal store's signing certificates, through the
// exports.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "QLSignCsp.h"
#include "command_line.h"
#include "commands.h"
#include "json_writer.h"
#include "line_text.h"
#include "personal_store.h"
#include "platform_codes.h"
#include "shared_serials.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kFirstUsage[] =
    "usage: qlsign first [--issuer PATTERN]\n"
    "Prints the serial text of the first signing certificate in the personal store whose issuer\n"
    "name contains PATTERN (every issuer without one, or with \"*\").\n"
    "example: qlsign first --issuer Brixholt\n";
constexpr char kCountUsage[] =
    "usage: qlsign count [--issuer PATTERN]\n"
    "Prints how many signing certificates in the personal store have an issuer name that\n"
    "contains PATTERN.\n"
    "example: qlsign count --issuer OSMK\n";
// The doubled backslashes print as \x09 and \\, the form in which the escaped characters appear in
// the output.
constexpr char kListUsage[] =
    "usage: qlsign list [--issuer PATTERN] [--json]\n"
    "Lists the personal store's signing certificates whose subject or issuer common name\n"
    "contains PATTERN: one line each, the serial text, a tab, the subject common name (control\n"
    "characters and backslashes in it escaped: \\x09, \\\\). With --json, a JSON array of\n"
    "objects {\"serial\", \"common_name\"} instead.\n"
    "example: qlsign list --issuer Brixholt\n"
    "example: qlsign list --json | jq -r '.[].serial'\n";
constexpr char kSelectUsage[] =
    "usage: qlsign select [--issuer PATTERN]\n"
    "Lets you choose one of the personal store's signing certificates and prints its serial\n"
    "text. Offered are those whose issuer or subject name contains PATTERN (all without one;\n"
    "\"*\" is an asterisk here). The list and the question appear on the terminal, whatever\n"
    "standard input and output are; exits with 1 when nothing was chosen.\n"
    "example: qlsign select --issuer OSMK\n"
    "example: serial=$(qlsign select --issuer \"Brixholt\")\n";

// The most characters a serial text has in the list and in the selection.
constexpr int32_t kSerialChars = 128;
// The most characters one list entry takes, separator included.
constexpr size_t kListEntryChars = 390;

// The --issuer pattern as wide text, or none; and whether --json was asked for.
struct Pattern {
  // Empty when --issuer was not given, which keeps that case apart from a pattern given as an
  // empty text.
  std::optional<WideText> text;
  bool json = false;
  // The pointer leads into text, so it is good only while this Pattern lives unchanged. Null tells
  // the exports that there is no pattern.
  [[nodiscard]] const CSP_WCHAR* get() const { return text ? text->c_str() : nullptr; }
};

// The exports find, count and list nothing in a personal store that does not open, as in an empty
// one; the command says why instead, and fails.
bool PersonalStoreOpens(const std::string& name, int& exitCode) {
  if (OpenPersonalStore()) return true;
  const auto code = static_cast<uint32_t>(GetLastError());
  exitCode = Report(name,
                    "the personal store does not open (" + CodeText(code) +
                        "); next: qlsign doctor names the cause and what to do",
                    kLibraryFailure);
  return false;
}

// The command's pattern, once its arguments are read and the personal store opens.
std::optional<Pattern> ReadPattern(const std::string& name, const std::vector<std::string>& rest,
                                   const char* usage, int& exitCode,
                                   const std::vector<std::string>& switches = {}) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"issuer"}, error, switches);
  if (!arguments) {
    exitCode = UsageError(name, error, usage);
    return std::nullopt;
  }
  if (arguments->help) {
    exitCode = ShowUsage(usage);
    return std::nullopt;
  }
  if (!arguments->operands.empty()) {
    exitCode = UsageError(name, "takes no operands", usage);
    return std::nullopt;
  }
  if (!PersonalStoreOpens(name, exitCode)) return std::nullopt;
  Pattern pattern;
  if (const auto issuer = arguments->Option("issuer")) pattern.text = ToUtf16(*issuer);
  pattern.json = arguments->Switch("json");
  return pattern;
}

// One entry of the certificate list text: "common name||serial".
struct Entry {
  std::string serial;
  std::string commonName;
};

Entry SplitEntry(std::basic_string_view<CSP_WCHAR> entry) {
  static constexpr CSP_WCHAR kFieldSeparator[] = {'|', '|', 0};
  // Searches from the end, so a common name that itself contains the separator stays whole:
  // "A||B||01" splits into "A||B" and "01".
  const size_t separator = entry.rfind(kFieldSeparator);
  // Without a separator the position is npos, and the whole entry becomes the common name.
  const auto commonName = entry.substr(0, separator);
  // The npos case needs its own branch: npos + 2 wraps around to 1, which would make a serial out
  // of the entry's tail.
  const auto serial = separator == entry.npos ? entry.substr(0, 0) : entry.substr(separator + 2);
  return {ToUtf8(serial), ToUtf8(commonName)};
}

// The entries of the list text, in its order.
std::vector<Entry> SplitList(std::basic_string_view<CSP_WCHAR> entries) {
  static constexpr CSP_WCHAR kEntrySeparator[] = {'&', '&', '&', 0};
  std::vector<Entry> split;
  // Cuts off one entry per round. For "A||1&&&B||2" the separator is found at 4, "A||1" is stored,
  // and 4 + 3 = 7 characters are dropped, which leaves "B||2".
  for (size_t end; (end = entries.find(kEntrySeparator)) != entries.npos;
       entries.remove_prefix(end + 3)) {
    split.push_back(SplitEntry(entries.substr(0, end)));
  }
  // No separator follows the last entry, so what remains after the loop is an entry too.
  split.push_back(SplitEntry(entries));
  return split;
}

// With no entries the plain form prints nothing, while the JSON form still prints its document, so
// a reader of JSON gets something to parse.
void PrintEntries(const std::vector<Entry>& entries, bool json) {
  if (json) {
    JsonArray array;
    for (const Entry& entry : entries) {
      array.Add(
          JsonObject().String("serial", entry.serial).String("common_name", entry.commonName));
    }
    std::printf("%s", array.Document().c_str());
    return;
  }
  for (const Entry& entry : entries) {
    // Both fields are escaped before printing, so a tab or line break inside a common name cannot
    // be mistaken for the separators of the output.
    std::printf("%s\t%s\n", LineField(entry.serial).c_str(), LineField(entry.commonName).c_str());
  }
}

}  // namespace

int RunFirst(const std::string& name, const std::vector<std::string>& rest) {
  int exitCode = kSuccess;
  const auto pattern = ReadPattern(name, rest, kFirstUsage, exitCode);
  if (!pattern) return exitCode;
  std::vector<CSP_WCHAR> serial(kSerialChars);
  // The size is given in characters, not bytes. Null means that nothing matched, and the buffer is
  // not read then.
  if (CSP_SelectFirstCertForIssuer(pattern->get(), serial.data(), kSerialChars) == nullptr) {
    return Report(name, "no signing certificate matches", kLibraryFailure);
  }
  std::printf("%s\n", ToUtf8(serial.data()).c_str());
  return kSuccess;
}

int RunCount(const std::string& name, const std::vector<std::string>& rest) {
  int exitCode = kSuccess;
  const auto pattern = ReadPattern(name, rest, kCountUsage, exitCode);
  if (!pattern) return exitCode;
  // A count of zero is an answer like any other, so the command still exits with success.
  std::printf("%d\n", CSP_GetCertCountForIssuerFromMy(pattern->get()));
  return kSuccess;
}

int RunList(const std::string& name, const std::vector<std::string>& rest) {
  int exitCode = kSuccess;
  const auto pattern = ReadPattern(name, rest, kListUsage, exitCode, {"json"});
  if (!pattern) return exitCode;
  // Room for every signing certificate of the store (the count with no pattern), and as many
  // again that another process may add meanwhile: the export takes no size.
  const auto signing = static_cast<size_t>(std::max(CSP_GetCertCountForIssuerFromMy(nullptr), 0));
  std::vector<CSP_WCHAR> list(kListEntryChars * (2 * signing + 16) + 1);
  const bool listed = CSP_GetMyCertList(pattern->get(), list.data()) != nullptr;
  const std::vector<Entry> entries = listed ? SplitList(list.data()) : std::vector<Entry>();
  PrintEntries(entries, pattern->json);
  std::vector<std::string> serials;
  for (const Entry& entry : entries) serials.push_back(entry.serial);
  WarnOfSharedSerials(name, serials);
  return kSuccess;
}

int RunSelect(const std::string& name, const std::vector<std::string>& rest) {
  int exitCode = kSuccess;
  const auto pattern = ReadPattern(name, rest, kSelectUsage, exitCode);
  if (!pattern) return exitCode;
  std::vector<CSP_WCHAR> serial(kSerialChars);
  // No window of our own to own the dialog.
  if (CSP_SelectCertForIssuerDialog(nullptr, pattern->get(), serial.data(), kSerialChars) !=
      serial.data()) {
    return Report(name, "no certificate chosen", kLibraryFailure);
  }
  std::printf("%s\n", ToUtf8(serial.data()).c_str());
  WarnOfSharedSerials(name, {ToUtf8(serial.data())});
  return kSuccess;
}

}  // namespace qlsign::tool
