// Which file of the library this qlsign runs with, for --version: the loader's choice, which a
// library path or an installed copy may make another than the build's.
#ifndef QLSIGN_TOOL_LIBRARY_FILE_H
#define QLSIGN_TOOL_LIBRARY_FILE_H

#include <string>

namespace qlsign::tool {

// The path of the loaded library module as the loader names it; "(unknown)" when it cannot tell.
[[nodiscard]] std::string LibraryFileName();

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_LIBRARY_FILE_H
