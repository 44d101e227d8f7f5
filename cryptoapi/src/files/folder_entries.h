// The entries of a folder, read with readdir: a listing of a thousand containers is the first
// step of every container scan, and it needs the entries' names only, no path object for each.
#ifndef CRYPTOAPI_SRC_FOLDER_ENTRIES_H
#define CRYPTOAPI_SRC_FOLDER_ENTRIES_H

#include <functional>
#include <string>
#include <string_view>

namespace cryptoapi {

// Runs `take` with the name of each entry of `folder`, in the folder's order, "." and ".." left
// out; false, and `take` is not run, when the folder does not exist. Throws
// PlatformError(CRYPT_E_FILE_ERROR) when it cannot be opened or read.
bool ForEachFolderEntry(const std::string& folder,
                        const std::function<void(std::string_view)>& take);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_FOLDER_ENTRIES_H
