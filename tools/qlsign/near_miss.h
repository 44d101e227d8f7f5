// The names a mistyped word was most likely meant to be: for "did you mean" after an unknown
// command or action.
#ifndef QLSIGN_TOOL_NEAR_MISS_H
#define QLSIGN_TOOL_NEAR_MISS_H

#include <string>
#include <string_view>
#include <vector>

namespace qlsign::tool {

// The names of `names` nearest to `word`: those it begins (a command cut short), else those at the
// fewest edits (a letter added, dropped, changed, or two letters swapped), when that is at most a
// third of the word and at most two. Nothing when no name is that near.
[[nodiscard]] std::vector<std::string> NearMisses(std::string_view word,
                                                  const std::vector<std::string_view>& names);

// " (did you mean list?)", " (did you mean sign or bare-sign?)", or nothing.
[[nodiscard]] std::string DidYouMean(const std::vector<std::string>& nearest);

}  // namespace qlsign::tool

#endif  // QLSIGN_TOOL_NEAR_MISS_H
