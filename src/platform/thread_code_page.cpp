#include "platform/thread_code_page.h"

namespace qlsign::platform {

std::basic_string<WCHAR> WideFromThreadCodePage(const char* narrow) {
  const int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, nullptr, 0);
  if (chars <= 0) return {};
  std::basic_string<WCHAR> wide(static_cast<std::size_t>(chars), WCHAR{0});
  const int written = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, wide.data(), chars);
  if (written <= 0) return {};
  // The count includes the terminator, which the string keeps on its own.
  wide.resize(static_cast<std::size_t>(written) - 1);
  return wide;
}

}  // namespace qlsign::platform
