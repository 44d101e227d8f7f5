// The export table as the Windows loader sees it: every name of QLSignCsp.def resolves, its
// ordinal resolves to the same address, and a __cdecl call through the table leaves the stack
// as it was.
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/loaded_module.h"

namespace {

using qlsign::test::LoadedModule;

struct ListedExport {
  std::string name;
  WORD ordinal;
};

// The "NAME @ORDINAL" lines of the EXPORTS section; a line of any other form is a failure.
std::vector<ListedExport> ReadExportTable(const char* defPath) {
  std::ifstream file(defPath);
  std::vector<ListedExport> listed;
  bool inExports = false;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string first, second, rest;
    if (!(fields >> first) || first[0] == ';' || first == "LIBRARY") continue;
    if (first == "EXPORTS") {
      inExports = true;
      continue;
    }
    fields >> second >> rest;
    if (!inExports || second.size() < 2 || second[0] != '@' || !rest.empty()) {
      ADD_FAILURE() << defPath << ": unexpected line: " << line;
      continue;
    }
    listed.push_back({first, static_cast<WORD>(std::stoi(second.substr(1)))});
  }
  return listed;
}

class ExportTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module_.get(), nullptr) << "LoadLibraryW failed, error " << module_.loadError();
  }

  LoadedModule module_{L"QLSignCsp.dll"};
};

TEST_F(ExportTableTest, EachListedNameAndItsOrdinalResolveToOneAddress) {
  const std::vector<ListedExport> listed = ReadExportTable(QLSIGN_EXPORT_TABLE);
  ASSERT_FALSE(listed.empty()) << "no exports read from " QLSIGN_EXPORT_TABLE;

  for (const ListedExport& entry : listed) {
    SCOPED_TRACE(entry.name + " @" + std::to_string(entry.ordinal));
    const auto byName = module_.Export<void (*)()>(entry.name.c_str());
    const auto byOrdinal = module_.Export<void (*)()>(MAKEINTRESOURCEA(entry.ordinal));
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byOrdinal, byName);
  }
}

using DestroyProvider = int(__cdecl*)(HCRYPTPROV);

// Where the caller's stack pointer stands: the frame address of a called function sits a fixed
// distance below it. noipa: the compiler may neither inline these two functions nor derive from
// their bodies that both marks are equal.
[[gnu::noipa]] std::uintptr_t StackMark() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

struct CallsOutcome {
  int successes;
  std::intptr_t stackShift;
};

// A callee that removed its own argument from the stack (__stdcall) would move the caller's stack
// pointer by 4 bytes per call: the marks differ, or the caller's frame breaks.
[[gnu::noipa]] CallsOutcome CallRepeatedly(DestroyProvider destroy, int calls) {
  const std::uintptr_t before = StackMark();
  int successes = 0;
  for (int i = 0; i < calls; ++i) successes += destroy(0) == 1 ? 1 : 0;
  const std::uintptr_t after = StackMark();
  return {successes, static_cast<std::intptr_t>(after - before)};
}

TEST_F(ExportTableTest, CdeclCallThroughTheTableKeepsTheStackBalanced) {
  const auto destroy = module_.Export<DestroyProvider>("CSP_DestroyCSPProvHandle");
  ASSERT_NE(destroy, nullptr);
  constexpr int kCalls = 1000;

  const CallsOutcome outcome = CallRepeatedly(destroy, kCalls);

  EXPECT_EQ(outcome.successes, kCalls);
  EXPECT_EQ(outcome.stackShift, 0);
}

}  // namespace
