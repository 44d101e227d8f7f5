// The TLS directory entry of a loaded module's PE header: zero address and size when the module
// has no static thread-local storage and no TLS callbacks.
#ifndef QLSIGN_TESTS_FRAME_TLS_DIRECTORY_H
#define QLSIGN_TESTS_FRAME_TLS_DIRECTORY_H

#include <windows.h>

#include <optional>

namespace qlsign::test {

// nullopt when the module's headers are not those of a 32-bit PE image.
inline std::optional<IMAGE_DATA_DIRECTORY> TlsDirectoryOf(HMODULE module) {
  const auto* image = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_TLS) {
    return std::nullopt;
  }
  return nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_FRAME_TLS_DIRECTORY_H
