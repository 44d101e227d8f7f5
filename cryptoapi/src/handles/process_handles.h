// The process's one handle table, shared by every module that links this library, and typed
// access to it. An object type T names its kind as T::kHandleKind.
#ifndef CRYPTOAPI_SRC_PROCESS_HANDLES_H
#define CRYPTOAPI_SRC_PROCESS_HANDLES_H

#include <memory>
#include <utility>

#include "cryptoapi/error_codes.h"
#include "handles/handle_table.h"
#include "handles/platform_error.h"

namespace cryptoapi {

HandleTable& ProcessHandles();

template <class T>
[[nodiscard]] ULONG_PTR AddHandle(std::shared_ptr<T> object) {
  return ProcessHandles().Insert(T::kHandleKind, std::move(object));
}

// The object behind `handle`. An unknown, destroyed or wrong-kind handle, or 0, fails with
// ERROR_INVALID_PARAMETER, as Wine reports (Windows' documentation also names NTE_BAD_UID,
// NTE_BAD_HASH and NTE_BAD_KEY; we follow what the platform was seen to report).
template <class T>
[[nodiscard]] std::shared_ptr<T> LookUpHandle(ULONG_PTR handle) {
  std::shared_ptr<HandleObject> object = ProcessHandles().Find(handle, T::kHandleKind);
  Require(object != nullptr, ERROR_INVALID_PARAMETER);
  return std::static_pointer_cast<T>(std::move(object));
}

// Ends `handle`; its object lives on while a call in progress still holds it.
template <class T>
void RemoveHandle(ULONG_PTR handle) {
  const std::shared_ptr<HandleObject> object = ProcessHandles().Remove(handle, T::kHandleKind);
  Require(object != nullptr, ERROR_INVALID_PARAMETER);
}

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROCESS_HANDLES_H
