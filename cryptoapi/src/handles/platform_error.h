// A failure with the platform's error code, carried out of the inner functions to the entry point
// that reports it; and the barrier that keeps every exception inside the C entry points.
#ifndef CRYPTOAPI_SRC_PLATFORM_ERROR_H
#define CRYPTOAPI_SRC_PLATFORM_ERROR_H

#include <exception>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

class PlatformError : public std::exception {
 public:
  explicit PlatformError(DWORD code) noexcept : code_(code) {}
  [[nodiscard]] DWORD code() const noexcept { return code_; }
  [[nodiscard]] const char* what() const noexcept override;

 private:
  DWORD code_;
};

// Fails the current call with `code` unless `condition` holds.
inline void Require(bool condition, DWORD code) {
  if (!condition) throw PlatformError(code);
}

// Turns the exception in flight into the thread's last error and the platform's failure value.
BOOL ReportCurrentException() noexcept;

// Runs the body of an entry point: TRUE when it returns, FALSE with the last error set when it
// throws. Nothing escapes to the C caller.
template <class Body>
BOOL RunEntryPoint(Body&& body) noexcept {
  try {
    body();
    return TRUE;
  } catch (...) {
    return ReportCurrentException();
  }
}

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PLATFORM_ERROR_H
