// The module entry point as the loader drives it: one process notification each way, static
// objects set up before and torn down after it, no thread notifications, and no TLS directory
// in the modules built with it (with one, the loader refuses DisableThreadLibraryCalls).
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/loaded_module.h"
#include "frame/module_entry_probe.h"
#include "frame/tls_directory.h"

namespace {

using qlsign::test::LoadedModule;
using qlsign::test::ProbeRecord;

// Calls the probe's own export, so the module must still be loaded. If the export is missing the
// record stays all zero, which fails the checks for an attach count of 1 and for nonzero flags.
ProbeRecord ReadProbe(const LoadedModule& probe) {
  const auto read = probe.Export<qlsign::test::ProbeReadFunction>(qlsign::test::kProbeRead);
  ProbeRecord record{};
  if (read != nullptr) read(&record);
  return record;
}

// Joins each thread before it returns, so that attach and detach notifications, had the loader
// sent them, would already be counted when the record is read.
void RunThreadsThatEnd(int count) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([] {});
  for (std::thread& thread : threads) thread.join();
}

// Lives in the test program because the events arrive while the probe is being unloaded, when its
// own counters can no longer be read afterwards. It is a global since the observer is a plain
// function pointer without a context argument.
std::vector<std::int32_t> unloadEvents;

void RecordUnloadEvent(std::int32_t event) {
  unloadEvents.push_back(event);
}

TEST(ModuleEntryTest, ThreadsStartedAfterLoadingSendNoNotifications) {
  const LoadedModule probe(qlsign::test::kProbeModule);
  ASSERT_NE(probe.get(), nullptr) << "LoadLibraryW failed, error " << probe.loadError();

  RunThreadsThatEnd(4);

  const ProbeRecord record = ReadProbe(probe);
  // Shows that the probe does count notifications, so the zeros below are not those of an empty
  // record.
  EXPECT_EQ(record.processAttach, 1);
  EXPECT_NE(record.threadCallsDisabled, 0)
      << "DisableThreadLibraryCalls failed, error " << record.disableError;
  EXPECT_EQ(record.threadAttach, 0);
  EXPECT_EQ(record.threadDetach, 0);
  // The probe is still loaded here; its detach comes when `probe` goes out of scope.
  EXPECT_EQ(record.processDetach, 0);
}

TEST(ModuleEntryTest, StaticObjectsAreSetUpBeforeAttachAndTornDownAfterDetach) {
  LoadedModule probe(qlsign::test::kProbeModule);
  ASSERT_NE(probe.get(), nullptr) << "LoadLibraryW failed, error " << probe.loadError();
  // Must be read before Unload, after which Export returns null.
  EXPECT_NE(ReadProbe(probe).constructedBeforeAttach, 0);
  const auto observeUnload =
      probe.Export<qlsign::test::ProbeObserveUnloadFunction>(qlsign::test::kProbeObserveUnload);
  ASSERT_NE(observeUnload, nullptr);
  unloadEvents.clear();
  // Registered just before unloading. RecordUnloadEvent stays callable throughout, as its code is
  // in the test program and not in the module that goes away.
  observeUnload(RecordUnloadEvent);

  // Runs the detach and the static destructors before it returns, and clears the handle, so the
  // destructor of `probe` does not free the module a second time.
  probe.Unload();

  const std::vector<std::int32_t> expected{qlsign::test::kProbeProcessDetach,
                                           qlsign::test::kProbeStaticDestroyed};
  // Compares the whole vector, so a missing, repeated or swapped event fails as well.
  EXPECT_EQ(unloadEvents, expected);
}

class TlsDirectoryTest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(TlsDirectoryTest, ModuleHasNone) {
  const LoadedModule module(GetParam());
  ASSERT_NE(module.get(), nullptr) << "LoadLibraryW failed, error " << module.loadError();

  const auto directory = qlsign::test::TlsDirectoryOf(module.get());

  // Without a value there is no directory to look at, and the dereferences below would be invalid.
  ASSERT_TRUE(directory.has_value()) << "not a 32-bit PE image";
  EXPECT_EQ(directory->VirtualAddress, 0u);
  EXPECT_EQ(directory->Size, 0u);
}

INSTANTIATE_TEST_SUITE_P(BuiltModules, TlsDirectoryTest,
                         ::testing::Values(qlsign::test::kProbeModule, L"QLSignCsp.dll"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           // Test names may hold only letters, digits and underscores, so the file
                           // names with their dots cannot serve. A third module would need a name
                           // of its own here, since each index but 0 gives "Library" and names
                           // must be unique.
                           return info.index == 0 ? std::string("Probe") : std::string("Library");
                         });

}  // namespace
