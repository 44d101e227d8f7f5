#include "selftest/entry_chain.h"

#include <utility>

namespace qlsign::selftest {

EntryNode::~EntryNode() {
  ReleaseSuccessors(*this);
}

void ReleaseSuccessors(EntryNode& first) noexcept {
  // Reversing the links first makes the last node the first to go, and every node is released
  // with no successor left, so its own destructor has nothing to walk.
  std::unique_ptr<EntryNode> rest = std::move(first.next);
  std::unique_ptr<EntryNode> reversed;
  while (rest) {
    std::unique_ptr<EntryNode> following = std::move(rest->next);
    rest->next = std::move(reversed);
    reversed = std::move(rest);
    rest = std::move(following);
  }
  while (reversed) {
    std::unique_ptr<EntryNode> earlier = std::move(reversed->next);
    reversed.reset();
    reversed = std::move(earlier);
  }
}

void ReleaseChain(EntryNode& first) noexcept {
  ReleaseSuccessors(first);
  // Swapped with empty strings, so that their storage goes too, not just their length.
  text::WideString().swap(first.serial);
  text::WideString().swap(first.commonName);
}

}  // namespace qlsign::selftest
