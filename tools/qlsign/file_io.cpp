#include "file_io.h"

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

std::optional<std::vector<uint8_t>> ReadStream(std::FILE* stream) {
  std::vector<uint8_t> bytes;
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

}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
  if (IsStandardStream(path)) {
    MakeBinary(stdin);
    return ReadStream(stdin);
  }
  const ScopedFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  return ReadStream(file.get());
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

}  // namespace qlsign::tool
