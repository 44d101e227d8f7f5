// UTF-8 and UTF-16, the narrow and wide text of this platform: what cannot be converted (a lone
// surrogate, a byte that starts no valid UTF-8 sequence) becomes U+FFFD, and `replaced` says so.
// The result is allocated once, at its largest size, so that converting a secret leaves no copy
// behind in memory freed on the way; the caller wipes the result of a secret.
#ifndef CRYPTOAPI_SRC_UTF_TEXT_H
#define CRYPTOAPI_SRC_UTF_TEXT_H

#include <string>
#include <string_view>

namespace cryptoapi {

[[nodiscard]] std::string Utf8FromUtf16(std::u16string_view text, bool& replaced);
[[nodiscard]] std::u16string Utf16FromUtf8(std::string_view text, bool& replaced);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_UTF_TEXT_H
