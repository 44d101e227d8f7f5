// The folder under which the platform keeps a user's data: $QLSIGN_PLATFORM_DIR when set, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/qlsigncsp. Folders are made 0700 on demand, files 0600.
#ifndef CRYPTOAPI_SRC_PLATFORM_FOLDER_H
#define CRYPTOAPI_SRC_PLATFORM_FOLDER_H

#include <filesystem>
#include <string>
#include <string_view>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

// The platform folder itself. Throws CRYPT_E_FILE_ERROR when no home is known.
[[nodiscard]] std::string PlatformFolderText();

// `subfolder` of the platform folder, made (with the folders above it) when missing. Throws
// PlatformError(CRYPT_E_FILE_ERROR) when it cannot be made or no home is known, and
// ERROR_ACCESS_DENIED when a folder on the way is not the user's own (see file_access.h).
[[nodiscard]] std::filesystem::path PlatformSubfolder(std::string_view subfolder);

// Where `subfolder` of the platform folder is, made or not. Throws CRYPT_E_FILE_ERROR when no
// home is known.
[[nodiscard]] std::filesystem::path PlatformSubfolderPath(std::string_view subfolder);
// The same as text.
[[nodiscard]] std::string PlatformSubfolderText(std::string_view subfolder);

// A name from a caller as a file name: letters, digits, '-' and '_' stand for themselves, every
// other code unit (also '%', '.', '/') becomes '%' and four hex digits. Distinct names give
// distinct file names, and none is ".", ".." or holds a separator.
[[nodiscard]] std::string EncodeFileName(std::u16string_view name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PLATFORM_FOLDER_H
