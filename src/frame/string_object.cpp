#include "frame/string_object.h"

#include <new>
#include <utility>

namespace qlsign::frame {

namespace {

// A locked string has one owner, and a string of another manager is freed by that manager: only
// unlocked strings of ours are shared.
bool Shareable(CSP_StringData* header) noexcept {
  return CSP_StringData_ReferenceCount(header) >= 0 && header->manager == LibraryStringManager();
}

}  // namespace

// This translation unit's default manager of the public header is the library's.
CSP_StringManager* LibraryStringManager() noexcept {
  return CSP_StringManager_Default();
}

TakenString::TakenString(TakenString&& other) noexcept
    : string_(std::exchange(other.string_, CSP_CStringW{nullptr})) {}

TakenString& TakenString::operator=(TakenString&& other) noexcept {
  if (this != &other) {
    CSP_CStringW_Release(string_);
    string_ = std::exchange(other.string_, CSP_CStringW{nullptr});
  }
  return *this;
}

TakenString::~TakenString() {
  CSP_CStringW_Release(string_);
}

TakenString TakenString::OperationCopy() const {
  CSP_StringData* header = CSP_CStringW_Header(string_);
  if (header == nullptr) return TakenString(string_);
  if (Shareable(header)) {
    CSP_StringData_AddReference(header);
    return TakenString(string_);
  }
  CSP_CStringW copy = CSP_CStringW_Make(LibraryStringManager(), Text(), header->length);
  if (copy.pszData == nullptr) throw std::bad_alloc();
  return TakenString(copy);
}

}  // namespace qlsign::frame
