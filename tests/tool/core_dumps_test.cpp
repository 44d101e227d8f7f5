// qlsign's own process gives no core file: checked in a child, since the setting cannot be undone.
#include "core_dumps.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace qlsign::tool {
namespace {

#ifndef _WIN32
// In a child: 0 when core dumps are off after the call, else which check failed.
int ChildChecks() {
  if (!TurnOffCoreDumps()) return 1;
  rlimit limit{};
  if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) {
    return 2;
  }
#ifdef __linux__
  if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return 3;
#endif
  return 0;
}
#endif

TEST(CoreDumps, AreOffForTheProcessAfterTheCall) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows writes no core files";
#else
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(ChildChecks());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the call failed, 2: RLIMIT_CORE, 3: dumpable";
#endif
}

}  // namespace
}  // namespace qlsign::tool
