// qlsign doctor: the health of what the library stands on: on POSIX the platform folder and its
// permissions; on both hosts the personal store and the providers with the state of their PINs.
#ifndef QLSIGN_TOOL_DOCTOR_HEALTH_H
#define QLSIGN_TOOL_DOCTOR_HEALTH_H

#include <optional>
#include <string>
#include <vector>

namespace qlsign::tool {

struct HealthReport {
  // One line each: what was looked at and what was found.
  std::vector<std::string> facts;
  // One line each: "problem: WHAT (CODE); next: WHAT TO DO".
  std::vector<std::string> problems;
};

[[nodiscard]] HealthReport CheckHealth();

#ifndef _WIN32
// What CheckHealth advises first for the platform folder (a mode open to others, another owner,
// a link or FIFO inside), which the platform refuses with ERROR_ACCESS_DENIED; nothing when the
// folder is sound.
[[nodiscard]] std::optional<std::string> PlatformFolderRepair();
#endif

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_DOCTOR_HEALTH_H
