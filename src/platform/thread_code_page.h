// Narrow text of the thread's ANSI code page as wide text, through MultiByteToWideChar
// (CP_THREAD_ACP); on POSIX hosts the platform's ANSI code pages are UTF-8.
#ifndef QLSIGN_PLATFORM_THREAD_CODE_PAGE_H
#define QLSIGN_PLATFORM_THREAD_CODE_PAGE_H

#include <string>

#include "platform/platform.h"

namespace qlsign::platform {

// The whole of `narrow` up to its terminator, converted with conversion flags 0; text that
// converts to nothing gives the empty text. Throws std::bad_alloc.
[[nodiscard]] std::basic_string<WCHAR> WideFromThreadCodePage(const char* narrow);

}  // namespace qlsign::platform

#endif  // QLSIGN_PLATFORM_THREAD_CODE_PAGE_H
