#include "file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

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

// On Windows a text-mode stream translates line ends and would alter binary data; the other hosts
// need nothing here.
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

// What reading found: the bytes, or that the input holds more than the most it may.
struct StreamBytes {
  std::vector<uint8_t> bytes;
  bool too_large = false;
};

// Nothing means a read error. An input over the limit is a result of its own, because ReadAll
// words the two differently.
std::optional<StreamBytes> ReadStream(std::FILE* stream, size_t most) {
  StreamBytes read;
  const size_t hint = SizeHint(stream);
  // Refuses before a large buffer is allocated. It also keeps the size at or below `most`, which
  // the subtraction in the loop relies on.
  if (hint > most) return StreamBytes{.bytes = {}, .too_large = true};
  read.bytes.resize(hint);
  if (hint != 0) {
    // Shrinks the buffer to what arrived, in case the file got shorter or the stream was already
    // partly read.
    read.bytes.resize(std::fread(read.bytes.data(), 1, hint, stream));
    if (std::ferror(stream)) return std::nullopt;
  }
  // A pipe, or a file that grew since its size was taken: the rest in chunks, up to the limit.
  uint8_t chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    // Compares with the room left, so no sum can overflow. With a limit of 100 and 40 bytes held,
    // a chunk of 60 fits and one of 61 is too large.
    if (got > most - read.bytes.size()) return StreamBytes{.bytes = {}, .too_large = true};
    read.bytes.insert(read.bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(stream)) return std::nullopt;
  return read;
}

bool WriteStream(std::FILE* stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    return false;
  }
  // Buffered bytes can fail to be written as late as here, and the standard output is not closed
  // afterwards to show it.
  return std::fflush(stream) == 0;
}

std::optional<StreamBytes> ReadPath(const std::string& path, size_t most) {
  if (IsStandardStream(path)) {
    MakeBinary(stdin);
    return ReadStream(stdin, most);
  }
  const ScopedFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  // Read in one piece into our buffer: a stream buffer of its own would cost a status call and an
  // allocation per file, which shows when a command reads a thousand.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return ReadStream(file.get(), most);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, std::string* error,
                                            size_t most) {
  // Cleared so that an older error is not given as the reason; if it is still 0 later, the message
  // carries no reason.
  errno = 0;
  std::optional<StreamBytes> read = ReadPath(path, most);
  if (read && !read->too_large) return std::move(read->bytes);
  if (error != nullptr) {
    // Saved before the message is built, since those calls may change errno.
    const int reason = errno;
    if (read) {
      *error = InputName(path) + " is too large: at most " + std::to_string(most) + " bytes";
    } else {
      *error = "cannot read " + InputName(path);
      if (reason != 0) *error += std::string(": ") + std::strerror(reason);
    }
  }
  return std::nullopt;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // The system's reason is taken before anything else can change errno.
  const auto failed = [&] {
    if (error != nullptr) {
      *error = "cannot write " + (IsStandardStream(path) ? std::string("standard output") : path) +
               ": " + std::strerror(errno);
    }
    return false;
  };
  if (IsStandardStream(path)) {
    MakeBinary(stdout);
    return WriteStream(stdout, bytes) || failed();
  }
  ScopedFile file(std::fopen(path.c_str(), "wb"));
  if (!file || !WriteStream(file.get(), bytes)) return failed();
  return std::fclose(file.release()) == 0 || failed();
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
