#include "file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qlsign::tool {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

bool IsStandardStream(const std::string& path) {
  return path.empty() || path == "-";
}

void MakeBinary([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

// The size a regular file has now, so that its bytes arrive in one buffer; 0 for anything else.
size_t SizeHint(std::FILE* stream) {
#ifdef _WIN32
  struct _stat64 status {};
  if (_fstat64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFREG) == 0) return 0;
#else
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
#endif
  return static_cast<size_t>(status.st_size);
}

std::optional<std::vector<uint8_t>> ReadStream(std::FILE* stream) {
  std::vector<uint8_t> bytes(SizeHint(stream));
  if (!bytes.empty()) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
    if (std::ferror(stream)) return std::nullopt;
  }
  // A pipe, or a file that grew since its size was taken: the rest in chunks.
  uint8_t chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(stream)) return std::nullopt;
  return bytes;
}

bool WriteStream(std::FILE* stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    return false;
  }
  return std::fflush(stream) == 0;
}

std::optional<std::vector<uint8_t>> ReadPath(const std::string& path) {
  if (IsStandardStream(path)) {
    MakeBinary(stdin);
    return ReadStream(stdin);
  }
  const ScopedFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  return ReadStream(file.get());
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, std::string* error) {
  errno = 0;
  auto bytes = ReadPath(path);
  if (!bytes && error != nullptr) {
    const int reason = errno;
    *error = "cannot read " + InputName(path);
    if (reason != 0) *error += std::string(": ") + std::strerror(reason);
  }
  return bytes;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (IsStandardStream(path)) {
    MakeBinary(stdout);
    return WriteStream(stdout, bytes);
  }
  ScopedFile file(std::fopen(path.c_str(), "wb"));
  if (!file || !WriteStream(file.get(), bytes)) return false;
  return std::fclose(file.release()) == 0;
}

std::string InputName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
}

bool GoesToTerminal(const std::string& path) {
#ifdef _WIN32
  return IsStandardStream(path) && _isatty(_fileno(stdout)) != 0;
#else
  return IsStandardStream(path) && isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace qlsign::tool
