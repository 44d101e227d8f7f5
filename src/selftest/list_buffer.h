// The buffer the self-test's list calls write into: the list call takes no size, so the buffer is
// sized from the personal store beforehand, large enough for any list of its certificates.
#ifndef QLSIGN_SELFTEST_LIST_BUFFER_H
#define QLSIGN_SELFTEST_LIST_BUFFER_H

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace qlsign::selftest {

// The characters of a buffer that holds the certificate list text of any `certificates`
// certificates with its terminator, and never fewer than 8192.
[[nodiscard]] std::size_t ListBufferChars(std::size_t certificates) noexcept;

// The number of certificates in the personal store, by the platform's enumeration; 0 when the
// store cannot be opened.
[[nodiscard]] std::size_t PersonalStoreCertificates() noexcept;

// An empty text in a buffer sized for the personal store as it is now. Throws std::bad_alloc.
[[nodiscard]] std::vector<WCHAR> MakeListBuffer();

}  // namespace qlsign::selftest

#endif  // QLSIGN_SELFTEST_LIST_BUFFER_H
