// The module's entry point. Loading the module does no work of its own beyond switching off the
// thread notifications; the runtime's start-up code (_DllMainCRTStartup of mingw-w64's dllcrt2.o)
// runs the static constructors before it and, through atexit, the destructors after it.
#include <windows.h>

// The loader refuses DisableThreadLibraryCalls for a module with a TLS directory, and keeps sending
// thread notifications to it. mingw-w64's start-up code reads this callback pointer; the archive
// member that defines it (tlssup.o of libmingw32.a) also defines the TLS directory (_tls_used)
// that the linker then puts into the module. Defining the pointer here, null, satisfies the
// reference, so that member and its directory stay out; the start-up code skips a null callback.
// Should anything pull tlssup.o in anyway, this definition collides with its own and the link
// fails. Without the directory no TLS callback of the module runs. The library has no
// thread-local data of its own (and must not get any with destructors); what goes is the clean-up
// of the per-thread blocks that the static runtime (winpthread, emulated TLS) makes for a thread
// that throws inside the library: they stay allocated when that thread ends.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

#ifdef QLSIGN_MODULE_ENTRY_PROBE
// Test builds of this file report every notification and the result of switching off the thread
// notifications.
extern "C" void QLSignModuleEntryNotified(DWORD reason);
extern "C" void QLSignModuleEntryThreadCallsDisabled(BOOL result, DWORD error);
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
#ifdef QLSIGN_MODULE_ENTRY_PROBE
  QLSignModuleEntryNotified(reason);
#endif
  if (reason == DLL_PROCESS_ATTACH) {
    // The library has no per-thread work.
    [[maybe_unused]] const BOOL disabled = DisableThreadLibraryCalls(module);
#ifdef QLSIGN_MODULE_ENTRY_PROBE
    QLSignModuleEntryThreadCallsDisabled(disabled, GetLastError());
#endif
  }
  return TRUE;
}
