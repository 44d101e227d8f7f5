// The probe's side: receives the reports of the entry point (module_entry.cpp built with
// QLSIGN_MODULE_ENTRY_PROBE) and owns a static object like the runtime's own.
#include <windows.h>

#include <atomic>
#include <string>

#include "frame/module_entry_probe.h"

namespace {

using qlsign::test::ProbeRecord;
using qlsign::test::ProbeUnloadObserver;

// Notifications may arrive on any thread.
std::atomic<std::int32_t> processAttach{0};
std::atomic<std::int32_t> processDetach{0};
std::atomic<std::int32_t> threadAttach{0};
std::atomic<std::int32_t> threadDetach{0};
std::atomic<bool> constructed{false};
std::atomic<bool> constructedBeforeAttach{false};
std::atomic<BOOL> threadCallsDisabled{FALSE};
std::atomic<DWORD> disableError{0};
std::atomic<ProbeUnloadObserver> unloadObserver{nullptr};

void ReportUnload(qlsign::test::ProbeUnloadEvent event) {
  if (const ProbeUnloadObserver observer = unloadObserver.load()) observer(event);
}

// Holds heap memory of the static runtime, so that its set-up and tear-down are real.
struct StaticObject {
  StaticObject() : text(L"constructed by the start-up code") { constructed = true; }
  ~StaticObject() { ReportUnload(qlsign::test::kProbeStaticDestroyed); }
  std::wstring text;
};

StaticObject staticObject;

}  // namespace

extern "C" void QLSignModuleEntryNotified(DWORD reason) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      ++processAttach;
      constructedBeforeAttach = constructed.load();
      break;
    case DLL_PROCESS_DETACH:
      ++processDetach;
      ReportUnload(qlsign::test::kProbeProcessDetach);
      break;
    case DLL_THREAD_ATTACH:
      ++threadAttach;
      break;
    case DLL_THREAD_DETACH:
      ++threadDetach;
      break;
  }
}

extern "C" void QLSignModuleEntryThreadCallsDisabled(BOOL result, DWORD error) {
  threadCallsDisabled = result;
  disableError = error;
}

extern "C" void QLSignProbeRead(ProbeRecord* record) {
  *record = ProbeRecord{.processAttach = processAttach,
                        .processDetach = processDetach,
                        .threadAttach = threadAttach,
                        .threadDetach = threadDetach,
                        .constructedBeforeAttach = constructedBeforeAttach,
                        .threadCallsDisabled = threadCallsDisabled,
                        .disableError = disableError};
}

extern "C" void QLSignProbeObserveUnload(ProbeUnloadObserver observer) {
  unloadObserver = observer;
}
