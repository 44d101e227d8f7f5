// qlsign killed while it asks for a password leaves the user's terminal as it found it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr int kPatienceMilliseconds = 30000;  // a safety net, not a measure of speed

// Reads what the child writes on its terminal until `text` appears.
bool WaitFor(int terminal, const std::string& text, std::string& screen) {
  while (screen.find(text) == std::string::npos) {
    pollfd watched{terminal, POLLIN, 0};
    if (::poll(&watched, 1, kPatienceMilliseconds) <= 0) return false;
    char buffer[512];
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool Echoes(int terminal) {
  termios settings{};
  return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

class TerminalRestore : public ::testing::TestWithParam<int> {};

TEST_P(TerminalRestore, AKillDuringThePasswordQuestionGivesTheEchoBack) {
  char folder[] = "/tmp/qlsign-terminal-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string pfx = std::string(QLSIGN_FIXTURES_DIR) + "/peers/certtool-anna.pfx";
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QLSIGN_PLATFORM_DIR", folder, 1);
    // The question on this terminal, not in a desktop dialog or an agent.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::execl(QLSIGN_TOOL, "qlsign", "store", "import", pfx.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  const bool asked = WaitFor(terminal, "Password for", screen);
  const bool silent_while_asking = asked && !Echoes(terminal);
  ::kill(child, GetParam());
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(asked) << screen;
  EXPECT_TRUE(silent_while_asking);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_TRUE(Echoes(terminal));
  ::close(terminal);
  EXPECT_EQ(std::system((std::string("rm -rf ") + folder).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRestore,
                         ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
