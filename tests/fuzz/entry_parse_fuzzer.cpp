// The self-test's entry parse over certificate list texts. The first byte picks the text:
// - even: the rest of the input as UTF-16LE, up to its first zero unit, in a buffer that ends at
//   the terminator (AddressSanitizer sees a read past it). The chain must hold what a plain split
//   of the text gives: entries between runs of '&', in each the common name after the leading
//   '|' up to the next '|', and the serial text after the "||" that follows it.
// - odd: pairs of common name and serial text from the rest (separated by zero units) joined by
//   the library's own list text; the parse must give the pairs back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "selftest/entry_chain.h"
#include "selftest/entry_parse.h"
#include "text/certificate_list.h"
#include "text/wide_text.h"

namespace {

using qlsign::text::WideString;
using qlsign::text::WideView;
using Entry = std::pair<WideString, WideString>;  // common name, serial text

constexpr WCHAR kEntrySeparator = '&';
constexpr WCHAR kFieldSeparator = '|';

Entry EntryOf(WideView entry) {
  const size_t nameBegin = entry.find_first_not_of(kFieldSeparator);
  if (nameBegin == WideView::npos) return {};
  entry.remove_prefix(nameBegin);
  const size_t nameEnd = std::min(entry.find(kFieldSeparator), entry.size());
  const WideView rest = entry.substr(nameEnd);
  const bool hasSerial = rest.size() >= 2 && rest[1] == kFieldSeparator;
  return {WideString(entry.substr(0, nameEnd)),
          hasSerial ? WideString(rest.substr(2)) : WideString()};
}

std::vector<Entry> SplitList(WideView text) {
  std::vector<Entry> entries;
  size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == kEntrySeparator) {
      ++begin;
      continue;
    }
    const size_t end = std::min(text.find(kEntrySeparator, begin), text.size());
    entries.push_back(EntryOf(text.substr(begin, end - begin)));
    begin = end;
  }
  return entries;
}

// The chain after a parse: one node per entry, then the empty node the parse ends on.
void CheckChain(const qlsign::selftest::EntryNode& first, int count,
                const std::vector<Entry>& expected) {
  if (count < 0 || static_cast<size_t>(count) != expected.size()) __builtin_trap();
  const qlsign::selftest::EntryNode* node = &first;
  for (const Entry& entry : expected) {
    if (node->commonName != entry.first || node->serial != entry.second) __builtin_trap();
    node = node->next.get();
    if (node == nullptr) __builtin_trap();
  }
  if (!node->commonName.empty() || !node->serial.empty() || node->next != nullptr) {
    __builtin_trap();
  }
}

// `text` and its terminator in a heap block that ends with them.
std::vector<WCHAR> TerminatedCopy(WideView text) {
  std::vector<WCHAR> copy(text.size() + 1);
  std::copy(text.begin(), text.end(), copy.begin());
  return copy;
}

void ParseRawText(const std::vector<char16_t>& units) {
  const WideView text(units.data());  // up to the first zero unit
  const std::vector<Entry> expected = SplitList(text);
  std::vector<WCHAR> buffer = TerminatedCopy(text);
  qlsign::selftest::EntryNode first;
  CheckChain(first, qlsign::selftest::ParseEntries(buffer.data(), first), expected);
}

WideString Without(WideView part, WideView forbidden) {
  WideString kept;
  for (const WCHAR unit : part) {
    if (forbidden.find(unit) == WideView::npos) kept += unit;
  }
  return kept;
}

void ParseListText(const std::vector<char16_t>& units) {
  // Pieces between zero units, taken in pairs; a name keeps no separator and is not empty, a
  // serial text keeps no '&' (what a certificate's texts in the list never hold).
  std::vector<WideString> pieces(1);
  for (size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<WCHAR>(units[i]);
    }
  }
  const WCHAR bothSeparators[] = {kEntrySeparator, kFieldSeparator, 0};
  const WCHAR entrySeparator[] = {kEntrySeparator, 0};
  std::vector<Entry> expected;
  qlsign::text::CertificateList list;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    Entry entry{Without(pieces[i], bothSeparators), Without(pieces[i + 1], entrySeparator)};
    if (entry.first.empty()) continue;
    list.Append(entry.first, entry.second);
    expected.push_back(std::move(entry));
  }
  std::vector<WCHAR> buffer = TerminatedCopy(list.text());
  qlsign::selftest::EntryNode first;
  CheckChain(first, qlsign::selftest::ParseEntries(buffer.data(), first), expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlsign::fuzz::FuzzInput input(data, size);
  const bool listText = (input.Byte() & 1) != 0;
  const std::vector<char16_t> units = input.Text16(size / 2);
  if (listText) {
    ParseListText(units);
  } else {
    ParseRawText(units);
  }
  return 0;
}
