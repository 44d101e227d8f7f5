// qlsign provider add|list|set-pin|unblock|remove: the POSIX platform's providers. The software
// provider is built in; token providers, which keep their keys under a PIN, are made and kept
// here (on Windows a card's own tools do this).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>

#include "command_line.h"
#include "commands.h"
#include "json_writer.h"
#include "line_text.h"
#include "near_miss.h"
#include "provider_list.h"
#include "secret_input.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign provider add NAME --token [--pin-file F] [--admin-pin-file F]\n"
    "           make a token provider NAME whose keys only its user PIN opens; the admin PIN\n"
    "           gives it a new user PIN when that is blocked. Each PIN is the first line of its\n"
    "           file, or asked twice on the terminal; a PIN has 4 to 255 bytes\n"
    "       qlsign provider list [--json]\n"
    "           one line per provider: its type, a tab, its name (control characters and\n"
    "           backslashes escaped: \\x09, \\\\); a token with a blocked PIN adds a tab and\n"
    "           \"blocked\" (its user PIN), \"admin-blocked\" or both, with a comma. With --json\n"
    "           an array of objects {\"name\", \"type\", \"kind\" (\"software\" or \"token\"),\n"
    "           \"state\" (\"ok\"), \"pin_tries_left\", \"admin_pin_tries_left\" (null for\n"
    "           software)}\n"
    "           A PKCS #11 token (a smart card or USB token) adds a tab, \"pkcs11\", a tab and\n"
    "           its PIN's state: \"ok\", \"count-low\", \"final-try\" or \"blocked\"; in --json "
    "it\n"
    "           is {\"name\", \"type\", \"kind\": \"pkcs11\", \"state\" (\"ok\"), \"module\",\n"
    "           \"slot\", \"serial\", \"pin\" (that state), \"pin_pad\"}. The card counts its\n"
    "           tries, not qlsign\n"
    "           A token whose record is damaged comes last as \"-\", a tab, its name in lower\n"
    "           case, a tab and \"damaged\" (\"unreadable\" when its owner, mode or kind of file\n"
    "           keeps it from being read); in --json its \"state\" says so, and \"type\" and the\n"
    "           tries are null\n"
    "       qlsign provider set-pin NAME [--pin-file OLD] [--new-pin-file NEW]\n"
    "           change the user PIN of the token NAME\n"
    "       qlsign provider unblock NAME [--admin-pin-file F] [--new-pin-file NEW]\n"
    "           give the token NAME a new user PIN, with its admin PIN, and unblock it\n"
    "       qlsign provider remove NAME\n"
    "           remove the token NAME and every key container on it\n"
    "A PIN wrong five times in a row is blocked: the user PIN until it is unblocked, the admin\n"
    "PIN for good.\n"
    "example: qlsign provider add \"Office Token\" --token --pin-file pin.txt "
    "--admin-pin-file admin.txt\n"
    "example: qlsign provider list --json\n"
    "example: qlsign provider set-pin \"Office Token\" --pin-file pin.txt --new-pin-file new.txt\n"
    "example: qlsign provider unblock \"Office Token\" --admin-pin-file admin.txt\n"
    "example: qlsign provider remove \"Office Token\"\n";

// The name for messages from the helpers below, which are not passed the command's name.
constexpr char kCommand[] = "provider";

// The result points into `text`, so it is valid only while that string lives and is not changed.
LPCWSTR AsLpcwstr(const WideText& text) {
  return reinterpret_cast<LPCWSTR>(text.c_str());
}

// "wrong PIN (3 tries left)" and the like, for the failure `code` of a call on the token `name`.
std::string FailureText(DWORD code, const WideText& name, bool admin) {
  const std::string pin = admin ? "admin PIN" : "PIN";
  std::string text;
  switch (code) {
    case SCARD_W_WRONG_CHV: {
      DWORD left = 0;
      DWORD admin_left = 0;
      text = "wrong " + pin;
      if (QLSignGetTokenPinTries(AsLpcwstr(name), &left, &admin_left)) {
        const DWORD tries = admin ? admin_left : left;
        text += tries == 0   ? " (it is blocked now)"
                : tries == 1 ? " (1 try left)"
                             : " (" + std::to_string(tries) + " tries left)";
      }
      break;
    }
    case SCARD_W_CHV_BLOCKED:
      text = admin ? "the admin PIN is blocked for good"
                   : "the PIN is blocked (qlsign provider unblock gives it a new one)";
      break;
    case SCARD_E_INVALID_CHV:
      text = "a PIN has 4 to 255 bytes";
      break;
    case NTE_KEYSET_NOT_DEF:
      text = "no token provider of that name";
      break;
    case NTE_KEYSET_ENTRY_BAD:
      text =
          "the token's record is damaged (restore its folder from a backup, or qlsign provider "
          "remove it)";
      break;
    case NTE_EXISTS:
      text = "a provider of that name exists";
      break;
    default:
      text = "the call failed";
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " (error 0x%08X)", static_cast<unsigned>(code));
  return text + suffix;
}

int Failure(const WideText& name, bool admin) {
  // The code is read before anything else, because FailureText may make another platform call,
  // which could replace the last error.
  const DWORD code = GetLastError();
  return Report(kCommand, FailureText(code, name, admin), kLibraryFailure);
}

// The fewest bytes of a new PIN, which the platform checks too: asked again as it is typed rather
// than refused after every other PIN was given.
constexpr std::size_t kMinPinBytes = 4;

// The PIN `secret` of the token `name` from the option `file_option`, or from the terminal.
std::optional<Secret> Obtain(const Arguments& arguments, const WideText& name,
                             const char* file_option, const char* secret) {
  std::string error;
  std::optional<Secret> pin =
      ObtainSecret(arguments.Option(file_option), SecretPrompt{secret, ToUtf8(name)}, error);
  if (!pin) Report(kCommand, error, kUsageError);
  return pin;
}

// A new PIN: asked twice, of the length the platform takes.
std::optional<Secret> ObtainNew(const Arguments& arguments, const WideText& name,
                                const char* file_option, const char* secret) {
  std::string error;
  std::optional<Secret> pin = ObtainSecret(
      arguments.Option(file_option), SecretPrompt{secret, ToUtf8(name), true, kMinPinBytes}, error);
  if (!pin) Report(kCommand, error, kUsageError);
  return pin;
}

int Add(const Arguments& arguments, const WideText& name) {
  if (!arguments.Switch("token")) {
    return UsageError(kCommand, "only token providers can be added (--token)", kUsage);
  }
  // The platform takes the empty name for the default provider, so it is never free.
  if (name.empty()) {
    return UsageError(kCommand, "a new provider needs a name (the empty one is the default's)",
                      kUsage);
  }
  const std::optional<Secret> pin = ObtainNew(arguments, name, "pin-file", "New PIN");
  if (!pin) return kUsageError;
  const std::optional<Secret> admin_pin =
      ObtainNew(arguments, name, "admin-pin-file", "New admin PIN");
  if (!admin_pin) return kUsageError;
  if (!QLSignAddTokenProvider(AsLpcwstr(name), PROV_RSA_FULL, pin->text().c_str(),
                              admin_pin->text().c_str())) {
    return Failure(name, false);
  }
  return kSuccess;
}

// Asks for the PIN that checks (from `file_option`, else after `prompt`) and the new user PIN,
// and hands both to `change`.
int ReplacePin(const Arguments& arguments, const WideText& name, const char* file_option,
               const char* prompt, BOOL(WINAPI* change)(LPCWSTR, const char*, const char*)) {
  const std::optional<Secret> pin = Obtain(arguments, name, file_option, prompt);
  if (!pin) return kUsageError;
  const std::optional<Secret> new_pin = ObtainNew(arguments, name, "new-pin-file", "New PIN");
  if (!new_pin) return kUsageError;
  if (!change(AsLpcwstr(name), pin->text().c_str(), new_pin->text().c_str())) {
    return Failure(name, std::string_view(file_option) == "admin-pin-file");
  }
  return kSuccess;
}

int SetPin(const Arguments& arguments, const WideText& name) {
  // The token's current user PIN allows the change.
  return ReplacePin(arguments, name, "pin-file", "PIN", QLSignChangeTokenPin);
}

int Unblock(const Arguments& arguments, const WideText& name) {
  // The admin PIN allows the change here, which is why this works when the user PIN is blocked.
  return ReplacePin(arguments, name, "admin-pin-file", "Admin PIN", QLSignUnblockTokenPin);
}

int Remove(const WideText& name) {
  return QLSignRemoveTokenProvider(AsLpcwstr(name)) ? kSuccess : Failure(name, false);
}

// "\tblocked", "\tadmin-blocked", both, or nothing: the state of a token's PINs.
std::string PinState(const std::optional<PinTries>& tries) {
  // No tries means that the provider is not a token, so the line gets no third field.
  if (!tries) return "";
  std::string state;
  if (tries->left == 0) state = "blocked";
  // The comma is added only after "blocked": with both counters at 0 the result is a tab and
  // "blocked,admin-blocked", with the admin counter alone at 0 a tab and "admin-blocked".
  if (tries->adminLeft == 0) state += state.empty() ? "admin-blocked" : ",admin-blocked";
  return state.empty() ? state : "\t" + state;
}

JsonObject ProviderObject(const std::string& name, DWORD type,
                          const std::optional<PinTries>& tries) {
  JsonObject object;
  object.String("name", name).Number("type", type).String("kind", tries ? "token" : "software");
  object.String("state", "ok");
  if (!tries) return object.Null("pin_tries_left").Null("admin_pin_tries_left");
  return object.Number("pin_tries_left", tries->left)
      .Number("admin_pin_tries_left", tries->adminLeft);
}

// "damaged" for a token whose record is, "unreadable" when something else keeps it from being
// read (its owner, mode or kind of file).
const char* UnreadableState(const UnreadableProvider& provider) {
  return provider.error == NTE_KEYSET_ENTRY_BAD ? "damaged" : "unreadable";
}

// A token whose record does not read: its type is in the record, so it is unknown.
JsonObject UnreadableObject(const std::string& name, const UnreadableProvider& provider) {
  JsonObject object;
  return object.String("name", name)
      .Null("type")
      .String("kind", "token")
      .String("state", UnreadableState(provider))
      .Null("pin_tries_left")
      .Null("admin_pin_tries_left");
}

// A PKCS #11 token: the card counts its PIN's tries and tells only what its flags say.
JsonObject Pkcs11Object(const std::string& name, DWORD type, const Pkcs11TokenFacts& token) {
  JsonObject object;
  return object.String("name", name)
      .Number("type", type)
      .String("kind", "pkcs11")
      .String("state", "ok")
      .String("module", token.module)
      .Number("slot", static_cast<int64_t>(token.slot))
      .String("serial", token.serial)
      .String("pin", PinStateWord(token))
      .Boolean("pin_pad", token.pinPad);
}

int List(bool json) {
  DWORD endCode = 0;
  const std::vector<ListedProvider> providers = ListProviders(endCode);
  JsonArray array;
  for (const ListedProvider& provider : providers) {
    const std::optional<PinTries> tries = TokenPinTries(provider.name.data());
    const std::optional<Pkcs11TokenFacts> card =
        tries ? std::nullopt : Pkcs11Token(provider.name.data());
    const std::string text = ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data()));
    if (card) {
      if (json) {
        array.Add(Pkcs11Object(text, provider.type, *card));
      } else {
        std::printf("%u\t%s\tpkcs11\t%s\n", static_cast<unsigned>(provider.type),
                    LineField(text).c_str(), PinStateWord(*card));
      }
    } else if (json) {
      array.Add(ProviderObject(text, provider.type, tries));
    } else {
      std::printf("%u\t%s%s\n", static_cast<unsigned>(provider.type), LineField(text).c_str(),
                  PinState(tries).c_str());
    }
  }
  if (endCode != ERROR_NO_MORE_ITEMS) {
    return Report(kCommand, "the providers cannot be listed", kLibraryFailure);
  }
  for (const UnreadableProvider& provider : ListUnreadableProviders()) {
    const std::string text = ToUtf8(reinterpret_cast<const CSP_WCHAR*>(provider.name.data()));
    if (json) {
      array.Add(UnreadableObject(text, provider));
    } else {
      std::printf("-\t%s\t%s\n", LineField(text).c_str(), UnreadableState(provider));
    }
  }
  if (json) std::printf("%s", array.Document().c_str());
  return kSuccess;
}

// The options each use takes; others are a usage error.
struct Use {
  // Compared with the first operand.
  const char* action;
  // Options with a value and plain switches stand together here, since TakesOnly checks both kinds
  // against this list.
  std::vector<std::string> options;
  // A plain function pointer, so a lambda used here must capture nothing. The one for remove just
  // drops the arguments that Remove does not need.
  int (*run)(const Arguments& arguments, const WideText& name);
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// list is not among them because it takes no NAME; RunProvider handles it apart.
const std::vector<Use>& Uses() {
  static const std::vector<Use> uses = {
      {"add", {"pin-file", "admin-pin-file", "token"}, Add},
      {"set-pin", {"pin-file", "new-pin-file"}, SetPin},
      {"unblock", {"admin-pin-file", "new-pin-file"}, Unblock},
      {"remove", {}, [](const Arguments&, const WideText& name) { return Remove(name); }},
  };
  return uses;
}

// Looks at the names of the options given, not at their values. An empty `allowed` therefore
// accepts only a command line without options.
bool TakesOnly(const Arguments& arguments, const std::vector<std::string>& allowed) {
  auto taken = [&](const std::string& option) {
    return std::find(allowed.begin(), allowed.end(), option) != allowed.end();
  };
  for (const auto& [option, value] : arguments.options) {
    if (!taken(option)) return false;
  }
  for (const std::string& option : arguments.switches) {
    if (!taken(option)) return false;
  }
  return true;
}

}  // namespace

int RunProvider(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments = ParseArguments(name, rest, {"pin-file", "admin-pin-file", "new-pin-file"},
                                        error, {"token", "json"});
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  if (arguments->operands.empty()) {
    return UsageError(name, "add, list, set-pin, unblock or remove?", kUsage);
  }
  const std::string& action = arguments->operands[0];
  if (action == "list") {
    if (arguments->operands.size() != 1 || !TakesOnly(*arguments, {"json"})) {
      return UsageError(name, "list takes nothing more than --json", kUsage);
    }
    return List(arguments->Switch("json"));
  }
  for (const Use& use : Uses()) {
    if (action != use.action) continue;
    if (arguments->operands.size() != 2) {
      return UsageError(name, action + " takes one NAME", kUsage);
    }
    if (!TakesOnly(*arguments, use.options)) {
      return UsageError(name, action + " takes no such option", kUsage);
    }
    return use.run(*arguments, ToUtf16(arguments->operands[1]));
  }
  const std::vector<std::string_view> actions = {"add", "list", "set-pin", "unblock", "remove"};
  return UsageError(name, "unknown action " + action + DidYouMean(NearMisses(action, actions)),
                    kUsage);
}

}  // namespace qlsign::tool
