// Names of key containers: the default container's name, the narrow form callers enumerate, the
// order of enumeration, and the way back from a container's file name to its name.
#ifndef CRYPTOAPI_SRC_CONTAINER_NAMES_H
#define CRYPTOAPI_SRC_CONTAINER_NAMES_H

#include <optional>
#include <string>
#include <string_view>

namespace cryptoapi {

// The container requested without a name is the login user's, as the platform names it after the
// user. Throws PlatformError(NTE_FAIL) when the user has no name.
[[nodiscard]] std::u16string DefaultContainerName();

// `name` as UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string NarrowName(std::u16string_view name);

// `text` (UTF-8) as UTF-16; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::u16string WideName(std::string_view text);

// Enumeration order: without regard to ASCII case, ties broken by the exact code units, so the
// order is total and stable.
[[nodiscard]] bool ContainerNameLess(std::u16string_view a, std::u16string_view b) noexcept;

// The name that EncodeFileName turned into `file_name`, or nothing when `file_name` is not such
// an encoding (a stray file in the folder).
[[nodiscard]] std::optional<std::u16string> DecodeFileName(std::string_view file_name);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CONTAINER_NAMES_H
