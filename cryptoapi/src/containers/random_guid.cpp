#include "containers/random_guid.h"

#include <array>

#include <openssl/rand.h>

#include "cryptoapi/error_codes.h"
#include "openssl/library_context.h"
#include "handles/platform_error.h"

namespace cryptoapi {

std::u16string RandomGuidText() {
  std::array<unsigned char, 16> bytes{};
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), bytes.data(), bytes.size(), 0) == 1,
          NTE_FAIL);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text = u"{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  text += u'}';
  return text;
}

}  // namespace cryptoapi
