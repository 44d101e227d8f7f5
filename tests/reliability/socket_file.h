// A Unix socket bound at a path, so that a test can put one in a file's place. Apart from the
// platform's header, whose CMSG_DATA (the message-parameter constant) the socket header's macro of
// the same name would replace.
#ifndef QLSIGN_TESTS_RELIABILITY_SOCKET_FILE_H
#define QLSIGN_TESTS_RELIABILITY_SOCKET_FILE_H

#include <string>

namespace qlsign::test {

// Binds a socket at `path` and closes it; the socket file stays. False when that fails.
[[nodiscard]] bool MakeSocketFile(const std::string& path);

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_RELIABILITY_SOCKET_FILE_H
