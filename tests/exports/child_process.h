// Runs a piece of a test in a child process, on a pseudo-terminal of its own or with no
// terminal at all, and hands back what the child reported through a pipe and what it wrote on
// the terminal. The child never touches the terminal of the person running the tests.
#ifndef QLSIGN_TESTS_EXPORTS_CHILD_PROCESS_H
#define QLSIGN_TESTS_EXPORTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace qlsign::test {

struct ChildOutcome {
  bool exitedNormally = false;
  bool hung = false;        // nothing happened for a long while: the child was killed
  std::string report;       // what the child's body returned
  std::string screen;       // what appeared on its terminal (input echoed), if it had one
  std::size_t prompts = 0;  // how often the prompt appeared
};

namespace child_process {

// A safety net against a child that waits forever, not a measure of speed.
constexpr int kPatienceMilliseconds = 30000;

inline void WriteAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

// Everything from `descriptor` until end of file, or none when it stays silent too long.
inline bool ReadToEnd(int descriptor, std::string& out) {
  for (;;) {
    pollfd watched{descriptor, POLLIN, 0};
    if (::poll(&watched, 1, kPatienceMilliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

inline void Finish(pid_t child, ChildOutcome& outcome) {
  if (outcome.hung) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exitedNormally = !outcome.hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the child: runs the body, reports its text, and leaves without running the test program's
// exit handlers.
[[noreturn]] inline void RunBody(const std::function<std::string()>& body, int reportPipe) {
  WriteAll(reportPipe, body());
  ::close(reportPipe);
  ::_exit(0);
}

}  // namespace child_process

// Runs `body` as the first process of a new session on a new pseudo-terminal. Each time `prompt`
// appears on the terminal the next of `answers` is typed, as written ("\n" ends a line, "\x04" at
// the start of a line is the end of input); with no answer left, the end of input is typed.
inline ChildOutcome RunOnPseudoTerminal(const std::function<std::string()>& body,
                                        const std::string& prompt,
                                        const std::vector<std::string>& answers) {
  ChildOutcome outcome;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return outcome;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::close(report[0]);
    child_process::RunBody(body, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return outcome;
  }
  std::size_t answered = 0;
  for (;;) {
    pollfd watched{terminal, POLLIN, 0};
    if (::poll(&watched, 1, child_process::kPatienceMilliseconds) <= 0) {
      outcome.hung = true;
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the child is gone and the terminal hung up
    outcome.screen.append(buffer, static_cast<std::size_t>(got));
    outcome.prompts = child_process::Occurrences(outcome.screen, prompt);
    for (; answered < outcome.prompts; ++answered) {
      child_process::WriteAll(terminal, answered < answers.size() ? answers[answered] : "\x04");
    }
  }
  if (!outcome.hung) outcome.hung = !child_process::ReadToEnd(report[0], outcome.report);
  ::close(report[0]);
  ::close(terminal);
  child_process::Finish(child, outcome);
  return outcome;
}

// Runs `body` as the first process of a new session without a controlling terminal, with
// standard input and output on /dev/null.
inline ChildOutcome RunWithoutTerminal(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return outcome;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::setsid();
    ::dup2(nothing, 0);
    ::dup2(nothing, 1);
    child_process::RunBody(body, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return outcome;
  }
  outcome.hung = !child_process::ReadToEnd(report[0], outcome.report);
  ::close(report[0]);
  child_process::Finish(child, outcome);
  return outcome;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_EXPORTS_CHILD_PROCESS_H
