// A heap buffer that is wiped before it is released: the working buffers that hold key bytes or
// plaintext.
#ifndef QLSIGN_PLATFORM_WIPED_BUFFER_H
#define QLSIGN_PLATFORM_WIPED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/secure_wipe.h"

namespace qlsign::platform {

class WipedBuffer {
 public:
  // Zero-filled; empty (and false) when the allocation fails. No exception is thrown.
  explicit WipedBuffer(std::size_t size) noexcept
      : data_(new (std::nothrow) std::uint8_t[size]()), size_(data_ ? size : 0) {}

  // `size` bytes that start with the `dataSize` bytes at `data` and are zero after them
  // (`dataSize` <= `size`). Only the tail is cleared, so large buffers are not written twice.
  static WipedBuffer CopyOf(const std::uint8_t* data, std::size_t dataSize,
                            std::size_t size) noexcept {
    WipedBuffer buffer(Uninitialised{}, size);
    if (buffer) {
      if (dataSize != 0) std::memcpy(buffer.data(), data, dataSize);
      std::memset(buffer.data() + dataSize, 0, size - dataSize);
    }
    return buffer;
  }
  WipedBuffer(WipedBuffer&&) noexcept = default;
  WipedBuffer& operator=(WipedBuffer&&) = delete;
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { SecureWipe(data_.get(), size_); }

  explicit operator bool() const noexcept { return data_ != nullptr; }
  [[nodiscard]] std::uint8_t* data() noexcept { return data_.get(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  struct Uninitialised {};
  WipedBuffer(Uninitialised, std::size_t size) noexcept
      : data_(new (std::nothrow) std::uint8_t[size]), size_(data_ ? size : 0) {}

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_WIPED_BUFFER_H
