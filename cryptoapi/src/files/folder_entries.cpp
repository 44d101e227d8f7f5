#include "files/folder_entries.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

struct FolderCloser {
  void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};
using ScopedDIR = std::unique_ptr<DIR, FolderCloser>;

}  // namespace

bool ForEachFolderEntry(const std::string& folder,
                        const std::function<void(std::string_view)>& take) {
  const ScopedDIR opened(::opendir(folder.c_str()));
  if (!opened) {
    Require(errno == ENOENT, CRYPT_E_FILE_ERROR);
    return false;
  }
  for (;;) {
    // readdir tells its end from a failure only by errno.
    errno = 0;
    const dirent* entry = ::readdir(opened.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") take(name);
  }
  Require(errno == 0, CRYPT_E_FILE_ERROR);
  return true;
}

}  // namespace cryptoapi
