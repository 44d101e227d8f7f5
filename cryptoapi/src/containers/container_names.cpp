#include "containers/container_names.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "files/platform_folder.h"
#include "text/utf_text.h"

namespace cryptoapi {

namespace {

constexpr char16_t AsciiLower(char16_t c) noexcept {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::u16string LoginNameOf(uid_t user) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
  Require(error == 0 && found != nullptr && entry.pw_name != nullptr && *entry.pw_name != '\0',
          NTE_FAIL);
  return WideName(entry.pw_name);
}

}  // namespace

std::u16string DefaultContainerName() {
  // Looking a user up reads the user database (/etc/passwd) anew, which costs more than the rest
  // of opening the default container; a user's name is taken to stay as it is while the process
  // runs, so it is looked up once per effective user.
  static std::mutex mutex;
  static std::optional<std::pair<uid_t, std::u16string>> known;
  const uid_t user = ::geteuid();
  {
    const std::lock_guard lock(mutex);
    if (known && known->first == user) return known->second;
  }
  std::u16string name = LoginNameOf(user);
  const std::lock_guard lock(mutex);
  known.emplace(user, name);
  return name;
}

std::string NarrowName(std::u16string_view name) {
  bool replaced = false;
  return Utf8FromUtf16(name, replaced);
}

std::u16string WideName(std::string_view text) {
  bool replaced = false;
  return Utf16FromUtf8(text, replaced);
}

bool ContainerNameLess(std::u16string_view a, std::u16string_view b) noexcept {
  const auto lower_less = [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lower_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lower_less)) {
    return false;
  }
  return a < b;
}

std::optional<std::u16string> DecodeFileName(std::string_view file_name) {
  const std::string_view encoded = file_name;
  std::u16string name;
  while (!file_name.empty()) {
    if (file_name[0] != '%') {
      name += static_cast<char16_t>(static_cast<unsigned char>(file_name[0]));
      file_name.remove_prefix(1);
      continue;
    }
    if (file_name.size() < 5) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = 1; i < 5; ++i) {
      const int digit = HexValue(file_name[i]);
      if (digit < 0) return std::nullopt;
      unit = (unit << 4) | static_cast<unsigned>(digit);
    }
    name += static_cast<char16_t>(unit);
    file_name.remove_prefix(5);
  }
  // Only the encoder's own output is a container's file name.
  if (EncodeFileName(name) != encoded) return std::nullopt;
  return name;
}

}  // namespace cryptoapi
