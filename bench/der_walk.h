// Steps through DER with ASN1_get_object, for the floors: the least work that reaches a field.
#ifndef QLSIGN_BENCH_DER_WALK_H
#define QLSIGN_BENCH_DER_WALK_H

#include <openssl/asn1.h>

namespace qlsign::bench {

// Moves `p` into the contents of the element that starts there; `length` is theirs.
inline bool Enter(const unsigned char*& p, long& length, const unsigned char* end) {
  int tag = 0;
  int cls = 0;
  return (ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80) == 0;
}

// Steps over the element at `p`.
inline bool Skip(const unsigned char*& p, const unsigned char* end) {
  long length = 0;
  if (!Enter(p, length, end)) return false;
  p += length;
  return true;
}

}  // namespace qlsign::bench

#endif  // QLSIGN_BENCH_DER_WALK_H
