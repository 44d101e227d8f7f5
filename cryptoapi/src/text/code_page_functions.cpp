// MultiByteToWideChar and WideCharToMultiByte. Every code page served is UTF-8 here; lengths and
// failures are the platform's: a length of -1 takes the text up to and with its terminator, an
// output size of 0 asks for the size, a short output fails with ERROR_INSUFFICIENT_BUFFER.
#include <cstring>
#include <string>
#include <string_view>

#include <openssl/crypto.h>

#include "cryptoapi/code_pages.h"
#include "cryptoapi/error_codes.h"
#include "handles/last_error.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

bool IsServedCodePage(UINT code_page) noexcept {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP ||
         code_page == CP_UTF8;
}

// The input of `length` units at `text` (-1: up to and with its terminator); false for a length
// the platform refuses.
template <class Unit>
bool InputOf(const Unit* text, int length, std::basic_string_view<Unit>& input) {
  if (text == nullptr || length == 0 || length < -1) return false;
  if (length == -1) {
    input = std::basic_string_view<Unit>(text, std::char_traits<Unit>::length(text) + 1);
  } else {
    input = std::basic_string_view<Unit>(text, static_cast<std::size_t>(length));
  }
  return true;
}

// The converted units into `out` (room for `capacity`; 0 asks for the count): their count, or 0
// with ERROR_INSUFFICIENT_BUFFER when they do not fit.
template <class Unit>
int Deliver(const std::basic_string<Unit>& converted, Unit* out, int capacity) {
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) return FailWith(NTE_BAD_LEN);
  const int count = static_cast<int>(converted.size());
  if (capacity == 0) return count;
  if (count > capacity) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
  return count;
}

// Text converted here may be a PIN or a password (the library narrows its PIN so): the copy is
// wiped before it is freed. An aggregate, so that the conversion's result is made in place, with
// no moved-from copy left on the stack.
template <class Text>
struct WipedText {
  Text text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size() * sizeof(text[0])); }
};

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                             int cbMultiByte, LPWSTR lpWideCharStr,
                                             int cchWideChar) {
  if (!IsServedCodePage(CodePage)) return FailWith(ERROR_INVALID_PARAMETER);
  if ((dwFlags & ~DWORD{MB_ERR_INVALID_CHARS}) != 0) return FailWith(ERROR_INVALID_FLAGS);
  std::string_view input;
  if (!InputOf(lpMultiByteStr, cbMultiByte, input) || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  try {
    bool replaced = false;
    const WipedText<std::u16string> converted{Utf16FromUtf8(input, replaced)};
    if (replaced && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
      return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    return Deliver(converted.text, lpWideCharStr, cchWideChar);
  } catch (...) {
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
}

CRYPTOAPI_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                             int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                             LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (!IsServedCodePage(CodePage)) return FailWith(ERROR_INVALID_PARAMETER);
  if ((dwFlags & ~DWORD{WC_ERR_INVALID_CHARS}) != 0) return FailWith(ERROR_INVALID_FLAGS);
  // UTF-8 has no default character: what cannot be converted becomes U+FFFD.
  if (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  std::u16string_view input;
  if (!InputOf(lpWideCharStr, cchWideChar, input) || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  try {
    bool replaced = false;
    const WipedText<std::string> converted{Utf8FromUtf16(input, replaced)};
    if (replaced && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
      return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = replaced ? TRUE : FALSE;
    return Deliver(converted.text, lpMultiByteStr, cbMultiByte);
  } catch (...) {
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // extern "C"
