// The owners of a module's session and of an object search on it: a session is closed, and a
// search finished, on every path.
#ifndef CRYPTOAPI_SRC_PKCS11_SESSION_H
#define CRYPTOAPI_SRC_PKCS11_SESSION_H

#include <span>
#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace cryptoapi {

class Pkcs11Session {
 public:
  Pkcs11Session() noexcept = default;
  // Opens a read-write session on `slot`: fails with the platform's code for the module's error.
  Pkcs11Session(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot);
  Pkcs11Session(Pkcs11Session&& other) noexcept
      : functions_(other.functions_), handle_(std::exchange(other.handle_, CK_INVALID_HANDLE)) {}
  Pkcs11Session& operator=(Pkcs11Session&& other) noexcept;
  Pkcs11Session(const Pkcs11Session&) = delete;
  Pkcs11Session& operator=(const Pkcs11Session&) = delete;
  ~Pkcs11Session() { Close(); }

  [[nodiscard]] bool is_open() const noexcept { return handle_ != CK_INVALID_HANDLE; }
  [[nodiscard]] CK_SESSION_HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] CK_FUNCTION_LIST& functions() const noexcept { return *functions_; }
  void Close() noexcept;

 private:
  CK_FUNCTION_LIST* functions_ = nullptr;
  CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

// The objects of the session that match all of `match`.
[[nodiscard]] std::vector<CK_OBJECT_HANDLE> FindObjects(const Pkcs11Session& session,
                                                        std::span<CK_ATTRIBUTE> match);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS11_SESSION_H
