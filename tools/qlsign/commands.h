// The subcommands of qlsign. Each takes its parsed arguments and returns the exit code.
#ifndef QLSIGN_TOOL_COMMANDS_H
#define QLSIGN_TOOL_COMMANDS_H

#include <string>
#include <vector>

namespace qlsign::tool {

// Ties a subcommand's name and summary to the function that runs it. `run` gets the name back as
// its first argument, because the commands put it into their messages, and then the words that
// follow, not yet parsed. The two texts are plain pointers that the struct does not own, so they
// must outlive it; string literals do.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::string& name, const std::vector<std::string>& arguments);
};

// Each of these functions has the signature of Command::run, so its address fits that field; a
// change to one signature has to be made to all of them and to the field.
int RunMd5(const std::string& name, const std::vector<std::string>& arguments);
int RunGenKey(const std::string& name, const std::vector<std::string>& arguments);
int RunEncrypt(const std::string& name, const std::vector<std::string>& arguments);
int RunDecrypt(const std::string& name, const std::vector<std::string>& arguments);
int RunFirst(const std::string& name, const std::vector<std::string>& arguments);
int RunCount(const std::string& name, const std::vector<std::string>& arguments);
int RunList(const std::string& name, const std::vector<std::string>& arguments);
int RunSelect(const std::string& name, const std::vector<std::string>& arguments);
int RunCert(const std::string& name, const std::vector<std::string>& arguments);
int RunSubject(const std::string& name, const std::vector<std::string>& arguments);
int RunExchangeCert(const std::string& name, const std::vector<std::string>& arguments);
int RunSign(const std::string& name, const std::vector<std::string>& arguments);
int RunVerify(const std::string& name, const std::vector<std::string>& arguments);
int RunBareSign(const std::string& name, const std::vector<std::string>& arguments);
int RunBareVerify(const std::string& name, const std::vector<std::string>& arguments);
int RunImportPfx(const std::string& name, const std::vector<std::string>& arguments);
int RunContainerSerial(const std::string& name, const std::vector<std::string>& arguments);
// Unlike RunContainerSerial, which can do without it, this one insists on --provider, so a
// deletion names its provider outright.
int RunDeleteContainers(const std::string& name, const std::vector<std::string>& arguments);
int RunPin(const std::string& name, const std::vector<std::string>& arguments);
int RunSelftest(const std::string& name, const std::vector<std::string>& arguments);
#ifndef _WIN32
// Declared only off Windows, so code that names one of these three needs the same #ifndef around
// it or it will not compile there.
int RunStore(const std::string& name, const std::vector<std::string>& arguments);
int RunProvider(const std::string& name, const std::vector<std::string>& arguments);
int RunContainers(const std::string& name, const std::vector<std::string>& arguments);
#endif
int RunDoctor(const std::string& name, const std::vector<std::string>& arguments);
int RunDemo(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_COMMANDS_H
