// qlsign provider add|list: the POSIX platform's providers. The software provider is built in;
// token providers, which keep their keys under a PIN, are made here (on Windows a card's own
// tools do this).
#include <cstdio>
#include <string>
#include <vector>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>

#include "command_line.h"
#include "commands.h"
#include "secret_input.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign provider add NAME --token [--pin-file F] [--admin-pin-file F]\n"
    "           make a token provider NAME whose keys only its user PIN opens; each PIN is the\n"
    "           first line of its file, or asked twice on the terminal\n"
    "       qlsign provider list\n"
    "           one line per provider: its type, a tab, its name\n"
    "examples:\n"
    "       qlsign provider add \"Office Token\" --token --pin-file pin.txt --admin-pin-file "
    "a.txt\n"
    "       qlsign provider list\n";

int Add(const Arguments& arguments) {
  if (arguments.operands.size() != 2) return UsageError("provider", "add takes one NAME", kUsage);
  if (!arguments.Switch("token")) {
    return UsageError("provider", "only token providers can be added (--token)", kUsage);
  }
  std::string error;
  const std::optional<Secret> pin =
      ObtainSecret(arguments.Option("pin-file"), "New PIN", true, error);
  if (!pin) return Report("provider", error, kLibraryFailure);
  const std::optional<Secret> admin_pin =
      ObtainSecret(arguments.Option("admin-pin-file"), "Admin PIN", true, error);
  if (!admin_pin) return Report("provider", error, kLibraryFailure);
  const WideText name = ToUtf16(arguments.operands[1]);
  if (!QLSignAddTokenProvider(reinterpret_cast<LPCWSTR>(name.c_str()), PROV_RSA_FULL,
                              pin->text().c_str(), admin_pin->text().c_str())) {
    const DWORD code = GetLastError();
    char message[96];
    std::snprintf(
        message, sizeof message, "%s (error 0x%08X)",
        code == NTE_EXISTS ? "a provider of that name exists" : "the provider cannot be made",
        static_cast<unsigned>(code));
    return Report("provider", message, kLibraryFailure);
  }
  return kSuccess;
}

int List() {
  for (DWORD index = 0;; ++index) {
    DWORD type = 0;
    DWORD size = 0;
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, nullptr, &size)) break;
    std::vector<WCHAR> name(size / sizeof(WCHAR) + 1);
    if (!CryptEnumProvidersW(index, nullptr, 0, &type, name.data(), &size)) break;
    std::printf("%u\t%s\n", static_cast<unsigned>(type),
                ToUtf8(reinterpret_cast<const CSP_WCHAR*>(name.data())).c_str());
  }
  return GetLastError() == ERROR_NO_MORE_ITEMS
             ? kSuccess
             : Report("provider", "the providers cannot be listed", kLibraryFailure);
}

}  // namespace

int RunProvider(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments =
      ParseArguments(name, rest, {"pin-file", "admin-pin-file"}, error, {"token"});
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (arguments->operands.empty()) return UsageError(name, "add or list?", kUsage);
  const std::string& action = arguments->operands[0];
  if (action == "add") return Add(*arguments);
  if (action == "list" && arguments->operands.size() == 1) return List();
  return UsageError(name, "unknown use: " + action, kUsage);
}

}  // namespace qlsign::tool
