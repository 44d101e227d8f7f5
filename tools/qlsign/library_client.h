// The library's primitives as the commands use them: whole messages in, results out. Every call
// goes through the exports, as any application's would.
#ifndef QLSIGN_TOOL_LIBRARY_CLIENT_H
#define QLSIGN_TOOL_LIBRARY_CLIENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QLSignCsp.h"

namespace qlsign::tool {

using Bytes = std::vector<uint8_t>;

struct Cipher {
  const char* name;  // as the command line spells it
  int32_t code;      // the library's cipher code
  size_t keyLength;
};

[[nodiscard]] std::optional<Cipher> CipherNamed(std::string_view name);

// The bytes for an export: it reads nothing for a length of 0, but takes no null pointer.
[[nodiscard]] const uint8_t* BytesOrEmpty(const Bytes& bytes);

[[nodiscard]] std::optional<std::string> Md5Hex(const Bytes& data);
[[nodiscard]] std::optional<Bytes> GenerateKey(const Cipher& cipher);
[[nodiscard]] std::optional<Bytes> Encrypt(const Cipher& cipher, const Bytes& key,
                                           const Bytes& plainText);
[[nodiscard]] std::optional<Bytes> Decrypt(const Cipher& cipher, const Bytes& key,
                                           const Bytes& cipherText);

// The key containers of a named provider (null: the platform's default provider, where the
// export allows it).
[[nodiscard]] bool ImportPfx(const Bytes& pfx, const std::basic_string<CSP_WCHAR>& password,
                             const std::basic_string<CSP_WCHAR>& provider);
[[nodiscard]] std::optional<std::string> ContainerSerialBySubject(
    const std::optional<std::basic_string<CSP_WCHAR>>& provider,
    const std::basic_string<CSP_WCHAR>& subject);
[[nodiscard]] bool DeleteSigningContainers(const std::basic_string<CSP_WCHAR>& serial,
                                           const std::basic_string<CSP_WCHAR>& provider);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_LIBRARY_CLIENT_H
