// The owner of an open file descriptor: closed once, when the owner goes.
#ifndef CRYPTOAPI_SRC_FILE_DESCRIPTOR_H
#define CRYPTOAPI_SRC_FILE_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace cryptoapi {

class FileDescriptor {
 public:
  // Takes `descriptor`; a negative one (a failed open) owns nothing.
  explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  [[nodiscard]] int get() const noexcept { return descriptor_; }
  // Hands the descriptor over to the caller, who closes it.
  [[nodiscard]] int release() noexcept { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FILE_DESCRIPTOR_H
