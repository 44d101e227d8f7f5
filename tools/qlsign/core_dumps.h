// qlsign holds PFX passwords and PINs in its memory while it works; a core file of it would keep
// them on the disk in the clear. It turns core dumps off for itself before it reads any secret.
// The library changes no such process-wide setting: that is the application's choice.
#ifndef QLSIGN_TOOL_CORE_DUMPS_H
#define QLSIGN_TOOL_CORE_DUMPS_H

namespace qlsign::tool {

// No core file for this process from now on (RLIMIT_CORE 0), and on Linux not dumpable either
// (PR_SET_DUMPABLE 0: no core even through a core pipe, no ptrace or /proc/PID/mem by the
// user's other processes). True when both took; a no-op on Windows, where no core files exist.
bool TurnOffCoreDumps() noexcept;

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_CORE_DUMPS_H
