#include "files/platform_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "cryptoapi/error_codes.h"
#include "files/file_access.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// The environment variable's value, or empty when it is unset or empty.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

// As text: the folder is named on every open of a container, where building path objects shows.
std::string PlatformFolderText() {
  if (std::string folder = Environment("QLSIGN_PLATFORM_DIR"); !folder.empty()) return folder;
  if (std::string data = Environment("XDG_DATA_HOME"); !data.empty()) return data + "/qlsigncsp";
  const std::string home = Environment("HOME");
  Require(!home.empty(), CRYPT_E_FILE_ERROR);
  return home + "/.local/share/qlsigncsp";
}

namespace {

// Makes `folder` and any missing folder above it, each 0700; existing ones are left as they are,
// but those in the platform folder must be the user's own.
void MakeFolders(const std::filesystem::path& folder) {
  const std::string way = folder.string() + "/";
  if (RequireOwnFolders(way)) return;
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0) {
      Require(errno == EEXIST, CRYPT_E_FILE_ERROR);
    }
  }
  Require(RequireOwnFolders(way), CRYPT_E_FILE_ERROR);
}

}  // namespace

std::string PlatformSubfolderText(std::string_view subfolder) {
  std::string folder = PlatformFolderText();
  folder += '/';
  folder += subfolder;
  return folder;
}

std::filesystem::path PlatformSubfolderPath(std::string_view subfolder) {
  return PlatformSubfolderText(subfolder);
}

std::filesystem::path PlatformSubfolder(std::string_view subfolder) {
  std::filesystem::path folder = PlatformSubfolderPath(subfolder);
  MakeFolders(folder);
  return folder;
}

std::string EncodeFileName(std::u16string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char16_t unit : name) {
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
    if (plain) {
      encoded += static_cast<char>(unit);
      continue;
    }
    encoded += '%';
    for (int shift = 12; shift >= 0; shift -= 4) encoded += kDigits[(unit >> shift) & 0xF];
  }
  return encoded;
}

}  // namespace cryptoapi
