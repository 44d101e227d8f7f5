// Entry point of the self-test of discovery, lookups and signing on the personal store.
#include "QLSignCsp.h"
#include "frame/barrier.h"
#include "selftest/self_test.h"

using qlsign::frame::Barrier;

extern "C" {

CSP_API int32_t CSP_CALL CSP_Tester(void) {
  return Barrier(0, [] { return qlsign::selftest::Tester(); });
}

}  // extern "C"
