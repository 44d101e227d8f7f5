// qlsign store import FILE: the keys of a PKCS #12 file into new containers of a provider, and its
// certificates into the personal store with their key provider info.
#ifndef QLSIGN_TOOL_STORE_IMPORT_H
#define QLSIGN_TOOL_STORE_IMPORT_H

#include <optional>
#include <string>

namespace qlsign::tool {

// Prints one line per certificate: serial text, subject common name, container ("-" for none).
// The password comes from `passwordFile`, or is asked for on the terminal.
int ImportIntoStore(const std::string& file, const std::optional<std::string>& passwordFile,
                    const std::optional<std::string>& providerName, bool exportable);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_STORE_IMPORT_H
