#include "files/whole_file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::size_t kReadGrowth = 65536;

std::size_t SizeOf(int descriptor) {
  struct stat status {};
  Require(::fstat(descriptor, &status) == 0, CRYPT_E_FILE_ERROR);
  return static_cast<std::size_t>(status.st_size);
}

// Fills `bytes` from `descriptor`; fewer only where the file ends.
std::size_t ReadInto(int descriptor, std::span<BYTE> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    Require(got >= 0, CRYPT_E_FILE_ERROR);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace

std::vector<BYTE> ReadWholeFile(int descriptor) {
  std::vector<BYTE> bytes(SizeOf(descriptor));
  std::size_t filled = ReadInto(descriptor, bytes);
  while (filled == bytes.size()) {
    bytes.resize(bytes.size() + kReadGrowth);
    filled += ReadInto(descriptor, std::span(bytes).subspan(filled));
  }
  bytes.resize(filled);
  return bytes;
}

SecretBytes ReadWholeSecretFile(int descriptor) {
  return ReadWholeSecretFile(descriptor, SizeOf(descriptor));
}

SecretBytes ReadWholeSecretFile(int descriptor, std::size_t size) {
  SecretBytes bytes(size);
  Require(ReadInto(descriptor, bytes.span()) == bytes.size(), CRYPT_E_FILE_ERROR);
  return bytes;
}

}  // namespace cryptoapi
