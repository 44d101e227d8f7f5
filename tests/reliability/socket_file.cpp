/*
 * Creates a socket file by binding a Unix stream socket that never listens.
 */
#include "socket_file.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qlsign::test {

bool MakeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed last byte must remain as terminator.
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listening < 0) return false;
  // Fails if anything already exists at the path, so callers remove it first.
  const bool bound =
      ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(listening);
  return bound;
}

}  // namespace qlsign::test
