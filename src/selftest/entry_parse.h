// The entry parse: a certificate list text, split in place into an entry chain.
#ifndef QLSIGN_SELFTEST_ENTRY_PARSE_H
#define QLSIGN_SELFTEST_ENTRY_PARSE_H

#include "platform/platform.h"
#include "selftest/entry_chain.h"

namespace qlsign::selftest {

// Splits `text` (a terminated certificate list text in a modifiable buffer) into the chain
// after `first`; returns the number of entries. Never reads past the terminator.
//
// Any run of '&' ends an entry, and runs at either end yield no entry. In an entry, leading '|'
// are skipped; the common name runs to the next '|', and the serial text follows the "||" after
// it, to the end of the entry. An entry without "||" after its common name has an empty serial
// text; an entry of '|' only stores nothing, but still counts and still gets its node.
// Throws std::bad_alloc when a node or a text cannot be made; the chain stays whole.
int ParseEntries(WCHAR* text, EntryNode& first);

}  // namespace qlsign::selftest

#endif  // QLSIGN_SELFTEST_ENTRY_PARSE_H
