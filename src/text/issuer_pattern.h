// The issuer pattern: the caller's filter text over names.
#ifndef QLSIGN_TEXT_ISSUER_PATTERN_H
#define QLSIGN_TEXT_ISSUER_PATTERN_H

#include "text/wide_text.h"

namespace qlsign::text {

// A null pattern and the pattern "*" accept every text; any other pattern accepts the texts it
// occurs in as a contiguous, case-sensitive run. An asterisk elsewhere is a literal character.
[[nodiscard]] bool IssuerPatternAccepts(const WCHAR* pattern, WideView text) noexcept;

}  // namespace qlsign::text

#endif  // QLSIGN_TEXT_ISSUER_PATTERN_H
