// The entry chain: the certificate list text of one list call, read back into entries.
#ifndef QLSIGN_SELFTEST_ENTRY_CHAIN_H
#define QLSIGN_SELFTEST_ENTRY_CHAIN_H

#include <memory>

#include "text/wide_text.h"

namespace qlsign::selftest {

// One entry of a certificate list text; the chain owns its nodes through `next`.
struct EntryNode {
  text::WideString serial;
  text::WideString commonName;
  std::unique_ptr<EntryNode> next;
  ~EntryNode();  // releases the successors iteratively (no recursion on long chains)
};

// Releases every node after `first`, the last one first, and empties first's texts.
void ReleaseChain(EntryNode& first) noexcept;

// Releases every node after `first`, the last one first; first keeps its texts.
void ReleaseSuccessors(EntryNode& first) noexcept;

}  // namespace qlsign::selftest

#endif  // QLSIGN_SELFTEST_ENTRY_CHAIN_H
