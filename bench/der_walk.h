// Steps through DER by hand, for the floors: the least work that reaches a field, with no
// decoder and no allocation. Tag numbers below 31 and definite lengths of up to four bytes, which
// is all that certificates use.
#ifndef QLSIGN_BENCH_DER_WALK_H
#define QLSIGN_BENCH_DER_WALK_H

namespace qlsign::bench {

// Moves `p` into the contents of the element that starts there; `length` is theirs.
inline bool Enter(const unsigned char*& p, long& length, const unsigned char* end) {
  if (end - p < 2 || (p[0] & 0x1F) == 0x1F) return false;
  const unsigned char first = p[1];
  p += 2;
  if (first < 0x80) {
    length = first;
  } else {
    const int octets = first & 0x7F;
    if (octets == 0 || octets > 4 || end - p < octets) return false;
    length = 0;
    for (int i = 0; i < octets; ++i) length = (length << 8) | *p++;
  }
  return length <= end - p;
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
