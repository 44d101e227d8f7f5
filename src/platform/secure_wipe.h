// Overwrites memory that held secrets, in a way the compiler may not drop as a dead store.
#ifndef QLSIGN_PLATFORM_SECURE_WIPE_H
#define QLSIGN_PLATFORM_SECURE_WIPE_H

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace qlsign::platform {

inline void SecureWipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_SECURE_WIPE_H
