#include "selftest/entry_parse.h"

#include <memory>

#include "text/wide_text.h"

namespace qlsign::selftest {
namespace {

constexpr WCHAR kEntrySeparator = '&';
constexpr WCHAR kFieldSeparator = '|';

// Cuts the entry that starts at `cursor` off the text: its characters up to the next '&' or the
// terminator. The '&' that ends it becomes a terminator, as a split in place leaves it, and
// `cursor` moves past it; at the text's end `cursor` stays on the terminator.
text::WideView CutEntry(WCHAR*& cursor) {
  WCHAR* const begin = cursor;
  while (*cursor != 0 && *cursor != kEntrySeparator) ++cursor;
  const text::WideView entry(begin, static_cast<size_t>(cursor - begin));
  if (*cursor == kEntrySeparator) *cursor++ = 0;
  return entry;
}

// Stores the entry's common name and serial text in `node`; an entry of '|' only stores nothing.
void StoreEntry(text::WideView entry, EntryNode& node) {
  const size_t nameBegin = entry.find_first_not_of(kFieldSeparator);
  if (nameBegin == text::WideView::npos) return;
  const size_t nameEnd = entry.find(kFieldSeparator, nameBegin);
  const text::WideView name = entry.substr(nameBegin, nameEnd - nameBegin);
  text::WideView serial;
  // The serial text follows the "||" after the common name; without both it is empty, so the
  // read never leaves the entry.
  if (nameEnd != text::WideView::npos && nameEnd + 1 < entry.size() &&
      entry[nameEnd + 1] == kFieldSeparator) {
    serial = entry.substr(nameEnd + 2);
  }
  node.commonName.assign(name);
  node.serial.assign(serial);
}

}  // namespace

int ParseEntries(WCHAR* text, EntryNode& first) {
  ReleaseSuccessors(first);
  if (text == nullptr) return 0;
  EntryNode* current = &first;
  int count = 0;
  WCHAR* cursor = text;
  for (;;) {
    while (*cursor == kEntrySeparator) ++cursor;
    if (*cursor == 0) break;
    StoreEntry(CutEntry(cursor), *current);
    current->next = std::make_unique<EntryNode>();
    current = current->next.get();
    ++count;
  }
  return count;
}

}  // namespace qlsign::selftest
