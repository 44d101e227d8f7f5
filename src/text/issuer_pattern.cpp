/*
 * Filters a name by plain substring search.
 */
#include "text/issuer_pattern.h"

namespace qlsign::text {

bool IssuerPatternAccepts(const WCHAR* pattern, WideView text) noexcept {
  if (pattern == nullptr) return true;
  const WideView wanted(pattern);
  if (wanted.size() == 1 && wanted[0] == WCHAR{'*'}) return true;
  // An empty pattern is found at position 0, so it accepts too.
  return text.find(wanted) != WideView::npos;
}

}  // namespace qlsign::text
