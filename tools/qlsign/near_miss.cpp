#include "near_miss.h"

#include <algorithm>
#include <cstddef>

namespace qlsign::tool {
namespace {

constexpr std::size_t kMostEdits = 2;

// Edits from `a` to `b`: insertions, deletions, substitutions and swaps of neighbours (the
// optimal string alignment distance).
std::size_t Edits(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> NearMisses(std::string_view word,
                                    const std::vector<std::string_view>& names) {
  std::vector<std::string> nearest;
  if (word.empty()) return nearest;
  for (std::string_view name : names) {
    if (name.substr(0, word.size()) == word) nearest.emplace_back(name);
  }
  if (!nearest.empty()) return nearest;
  const std::size_t allowed = std::min(kMostEdits, std::max<std::size_t>(1, word.size() / 3));
  std::size_t fewest = allowed + 1;
  for (std::string_view name : names) {
    const std::size_t edits = Edits(word, name);
    if (edits > allowed || edits > fewest) continue;
    if (edits < fewest) nearest.clear();
    fewest = edits;
    nearest.emplace_back(name);
  }
  return nearest;
}

std::string DidYouMean(const std::vector<std::string>& nearest) {
  if (nearest.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) text += i + 1 == nearest.size() ? " or " : ", ";
    text += nearest[i];
  }
  return text + "?)";
}

}  // namespace qlsign::tool
