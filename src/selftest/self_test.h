// The self-test: the discovery, lookup and signing operations checked against one another on the
// current user's personal store.
#ifndef QLSIGN_SELFTEST_SELF_TEST_H
#define QLSIGN_SELFTEST_SELF_TEST_H

#include <cstdint>

namespace qlsign::selftest {

// 1 when every expectation of the fixed sequence held on the personal store, 0 otherwise. It
// passes on a store whose signing certificates all come from issuers named "Brixholt" or "OSMK",
// with at least one of each, the first "OSMK" one having an exchange certificate of the same
// subject and the first "Brixholt" one a key that signs. Every step runs whatever the earlier ones
// gave. Throws std::bad_alloc when a buffer or an entry cannot be had.
std::int32_t Tester();

}  // namespace qlsign::selftest

#endif  // QLSIGN_SELFTEST_SELF_TEST_H
