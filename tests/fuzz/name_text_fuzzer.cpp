// CertNameToStrW over encoded names, with each string type and a modifier the input picks, into
// a buffer of the size the call asks for and into a small one. Input: a byte of modifiers (bits
// below), a byte giving the small buffer's size in characters, then the name's DER.
//
// Besides not crashing, the text must not depend on the buffer: the small buffer holds the first
// characters of the large one's text, terminated, and each call answers the characters it wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kStringTypes[] = {CERT_SIMPLE_NAME_STR, CERT_OID_NAME_STR, CERT_X500_NAME_STR};
// One input bit per flag.
constexpr DWORD kModifiers[] = {CERT_NAME_STR_REVERSE_FLAG,    CERT_NAME_STR_SEMICOLON_FLAG,
                                CERT_NAME_STR_CRLF_FLAG,       CERT_NAME_STR_NO_PLUS_FLAG,
                                CERT_NAME_STR_NO_QUOTING_FLAG, CERT_NAME_STR_COMMA_FLAG};

DWORD ModifiersOf(std::uint8_t bits) {
  DWORD flags = 0;
  for (std::size_t i = 0; i < std::size(kModifiers); ++i) {
    if ((bits >> i) & 1) flags |= kModifiers[i];
  }
  return flags;
}

// The text of `name` as `type`, written into buffers of exactly the size asked for (heap blocks of
// their own, so AddressSanitizer sees a write past them).
void CheckText(CERT_NAME_BLOB& name, DWORD type, DWORD smallChars) {
  const DWORD needed = CertNameToStrW(X509_ASN_ENCODING, &name, type, nullptr, 0);
  if (needed == 0) __builtin_trap();  // the terminator is always counted
  std::vector<WCHAR> large(needed);
  if (CertNameToStrW(X509_ASN_ENCODING, &name, type, large.data(), needed) != needed) {
    __builtin_trap();
  }
  if (large[needed - 1] != 0) __builtin_trap();

  std::vector<WCHAR> small(smallChars);
  const DWORD written = CertNameToStrW(X509_ASN_ENCODING, &name, type, small.data(), smallChars);
  if (smallChars == 0) {
    if (written != needed) __builtin_trap();
    return;
  }
  if (written != std::min(needed, smallChars)) __builtin_trap();
  if (!std::equal(small.begin(), small.begin() + (written - 1), large.begin())) __builtin_trap();
  if (small[written - 1] != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlsign::fuzz::FuzzInput input(data, size);
  const DWORD modifiers = ModifiersOf(input.Byte());
  const DWORD smallChars = input.Byte();
  std::vector<BYTE> der = qlsign::fuzz::OwnCopy(input.Rest());
  CERT_NAME_BLOB name{static_cast<DWORD>(der.size()), der.empty() ? nullptr : der.data()};

  for (const DWORD type : kStringTypes) {
    // The plain type, as the library asks for it, and with the modifiers of this input.
    CheckText(name, type, smallChars);
    if (modifiers != 0) CheckText(name, type | modifiers, smallChars);
  }
  return 0;
}
