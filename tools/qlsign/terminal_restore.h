// While the library asks for a PIN or password on the terminal it switches echo off, and puts it
// back when the question ends. A process killed meanwhile (SIGTERM, SIGINT or SIGQUIT from
// another process, SIGHUP) would leave the user's terminal silent: qlsign keeps the terminal's
// settings from its start and puts them back before such a signal ends it. The library installs no
// signal handler of its own: that is the application's choice.
#ifndef QLSIGN_TOOL_TERMINAL_RESTORE_H
#define QLSIGN_TOOL_TERMINAL_RESTORE_H

namespace qlsign::tool {

// Keeps the controlling terminal's settings, if the process has one, and from then on restores
// them when one of those signals ends the process; signals that the process ignores (nohup's
// SIGHUP) stay ignored. Once per process, before any question is asked; a no-op on Windows,
// whose console the prompt restores itself.
void RestoreTerminalOnSignals() noexcept;

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_TERMINAL_RESTORE_H
