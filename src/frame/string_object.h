// The string objects that two exports take by value. The argument carries one reference, which the
// export owns; the operation inside gets a copy of its own:
//   TakenString taken(argument);
//   return Operation(taken.OperationCopy());
#ifndef QLSIGN_FRAME_STRING_OBJECT_H
#define QLSIGN_FRAME_STRING_OBJECT_H

#include <cstdint>
#include <type_traits>

#include "QLSignCsp.h"
#include "platform/platform.h"

namespace qlsign::frame {

static_assert(std::is_same_v<WCHAR, CSP_WCHAR>,
              "the platform's wide characters cross the boundary");

// The library's string manager: the operations' private copies are made and freed with it.
CSP_StringManager* LibraryStringManager() noexcept;

// Owns one reference to a string object and gives it up when it goes: one atomic decrement, and
// the string's own manager frees it at 0 or below.
class TakenString {
 public:
  // Takes over the reference that the argument carries.
  explicit TakenString(CSP_CStringW string) noexcept : string_(string) {}
  TakenString(const TakenString&) = delete;
  TakenString& operator=(const TakenString&) = delete;
  TakenString(TakenString&& other) noexcept;
  TakenString& operator=(TakenString&& other) noexcept;
  ~TakenString();

  // The characters, terminated; null only when the argument slot was null.
  const WCHAR* Text() const noexcept { return string_.pszData; }
  std::int32_t Length() const noexcept { return CSP_CStringW_Length(string_); }

  // The operation's own copy: another reference to the same characters, or a private copy of
  // them through the library's manager when the string is locked or has another manager. Throws
  // std::bad_alloc when a private copy cannot be allocated.
  TakenString OperationCopy() const;

 private:
  CSP_CStringW string_;
};

}  // namespace qlsign::frame

#endif  // QLSIGN_FRAME_STRING_OBJECT_H
