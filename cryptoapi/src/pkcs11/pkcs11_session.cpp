/*
 * Opens and closes sessions and runs object searches on them. FindObjects gathers all the handles
 * and ends its search before it returns, so its callers can read or destroy the objects, or start
 * another search, on the same session. An invalid handle marks a session that is closed or moved
 * from.
 */
#include "pkcs11/pkcs11_session.h"

#include <array>

#include "pkcs11/pkcs11_errors.h"

namespace cryptoapi {

namespace {

// A search is finished whichever way the walk over its results ends.
class ObjectSearch {
 public:
  ObjectSearch(const Pkcs11Session& session, std::span<CK_ATTRIBUTE> match) : session_(session) {
    // If this fails, the constructor does not complete and the destructor does not run, so no
    // search is finished that never began.
    RequirePkcs11(session.functions().C_FindObjectsInit(session.get(), match.data(),
                                                        static_cast<CK_ULONG>(match.size())));
  }
  ObjectSearch(const ObjectSearch&) = delete;
  ObjectSearch& operator=(const ObjectSearch&) = delete;
  ~ObjectSearch() { session_.functions().C_FindObjectsFinal(session_.get()); }

  // The next objects found, none at the end.
  [[nodiscard]] CK_ULONG Next(std::span<CK_OBJECT_HANDLE> out) const {
    CK_ULONG found = 0;
    RequirePkcs11(session_.functions().C_FindObjects(session_.get(), out.data(),
                                                     static_cast<CK_ULONG>(out.size()), &found));
    return found;
  }

 private:
  const Pkcs11Session& session_;
};

}  // namespace

Pkcs11Session::Pkcs11Session(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot)
    : functions_(&functions) {
  RequirePkcs11(functions.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                        &handle_));
}

Pkcs11Session& Pkcs11Session::operator=(Pkcs11Session&& other) noexcept {
  if (this != &other) {
    // Closes the session held so far, which would otherwise stay open in the module.
    Close();
    functions_ = other.functions_;
    handle_ = std::exchange(other.handle_, CK_INVALID_HANDLE);
  }
  return *this;
}

void Pkcs11Session::Close() noexcept {
  if (handle_ != CK_INVALID_HANDLE)
    functions_->C_CloseSession(std::exchange(handle_, CK_INVALID_HANDLE));
}

std::vector<CK_OBJECT_HANDLE> FindObjects(const Pkcs11Session& session,
                                          std::span<CK_ATTRIBUTE> match) {
  const ObjectSearch search(session, match);
  std::vector<CK_OBJECT_HANDLE> objects;
  std::array<CK_OBJECT_HANDLE, 64> batch{};
  // Only a count of zero ends the walk; a short batch does not. 70 matches may come as 64, 6 and
  // 0.
  for (CK_ULONG found = search.Next(batch); found > 0; found = search.Next(batch)) {
    objects.insert(objects.end(), batch.begin(),
                   batch.begin() + static_cast<std::ptrdiff_t>(found));
  }
  return objects;
}

}  // namespace cryptoapi
