// qlsign store import FILE...: the keys of a PKCS #12 file into new containers of a provider, and
// its certificates into the personal store with their key provider info.
#ifndef QLSIGN_TOOL_STORE_IMPORT_H
#define QLSIGN_TOOL_STORE_IMPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utf16.h"

namespace qlsign::tool {

// What the import did with one certificate of the file.
struct ImportedCertificate {
  std::string serialText;
  std::string commonName;
  std::optional<WideText> container;  // where its key went; none for a certificate without one
};

// The file's private keys into new containers of `provider`, its certificates into the personal
// store, those with a key carrying their key provider info. False, with `error` set, when the
// file does not open or a key or certificate is refused; `imported` then holds what went in.
[[nodiscard]] bool ImportPfxIntoStore(const std::vector<uint8_t>& pfx, const WideText& password,
                                      const WideText& provider, bool exportable,
                                      std::vector<ImportedCertificate>& imported,
                                      std::string& error);

// Imports each file in turn; prints one line per certificate: serial text, subject common name,
// container ("-" for none). The password comes from `passwordFile` (the same for every file), or
// is asked for each file on the terminal. A file that fails is reported and the others are still
// imported; the exit code is that of the worst failure.
int ImportIntoStore(const std::vector<std::string>& files,
                    const std::optional<std::string>& passwordFile,
                    const std::optional<std::string>& providerName, bool exportable);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_STORE_IMPORT_H
