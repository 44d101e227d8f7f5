// Wide text as the platform spells it: UTF-16 code units in WCHAR (wchar_t on Windows, char16_t
// elsewhere).
#ifndef QLSIGN_TEXT_WIDE_TEXT_H
#define QLSIGN_TEXT_WIDE_TEXT_H

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qlsign::text {

using WideString = std::basic_string<WCHAR>;
using WideView = std::basic_string_view<WCHAR>;

}  // namespace qlsign::text

#endif  // QLSIGN_TEXT_WIDE_TEXT_H
