// What the probe build of the module entry point (module_entry_probe.dll) records, and how a test
// reads it. The probe is the library's entry source with its notifications reported, linked like
// the library itself.
#ifndef QLSIGN_TESTS_FRAME_MODULE_ENTRY_PROBE_H
#define QLSIGN_TESTS_FRAME_MODULE_ENTRY_PROBE_H

#include <cstdint>

namespace qlsign::test {

struct ProbeRecord {
  std::int32_t processAttach;
  std::int32_t processDetach;
  std::int32_t threadAttach;
  std::int32_t threadDetach;
  // The probe's static object had been constructed when DLL_PROCESS_ATTACH arrived.
  std::int32_t constructedBeforeAttach;
  // DisableThreadLibraryCalls' result on DLL_PROCESS_ATTACH, and GetLastError() after it.
  std::int32_t threadCallsDisabled;
  std::uint32_t disableError;
};

// What the probe reports while it is unloaded, in order, to the observer that the test gave it.
enum ProbeUnloadEvent : std::int32_t {
  kProbeProcessDetach = 1,   // DLL_PROCESS_ATTACH's counterpart reached the entry point
  kProbeStaticDestroyed = 2  // the static object's destructor ran
};

using ProbeUnloadObserver = void (*)(std::int32_t event);
// Exported by the probe under the names below.
using ProbeReadFunction = void (*)(ProbeRecord* record);
using ProbeObserveUnloadFunction = void (*)(ProbeUnloadObserver observer);

inline constexpr wchar_t kProbeModule[] = L"module_entry_probe.dll";
inline constexpr char kProbeRead[] = "QLSignProbeRead";
inline constexpr char kProbeObserveUnload[] = "QLSignProbeObserveUnload";

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_FRAME_MODULE_ENTRY_PROBE_H
