#include "primitives/hash_operation.h"

#include <array>
#include <cstring>

#include "primitives/digest_hex.h"

namespace qlsign::primitives {
namespace {

[[nodiscard]] bool GuardsHold(const std::uint8_t* data, std::int32_t dataLen, std::int32_t finish,
                              const std::uint8_t* digestOut, const DWORD* digestOutLen) {
  if (data == nullptr || digestOut == nullptr || digestOutLen == nullptr) return false;
  if (finish != 0 && finish != 1) return false;
  // A negative length would reach the platform as a huge unsigned count.
  return dataLen >= 0;
}

// Replaces the digest bytes at the start of `digestOut` by their hex text.
void ConvertDigestToHex(std::uint8_t* digestOut, DWORD* digestOutLen) {
  std::array<std::uint8_t, kDigestHexCapacity> workingArea{};
  WriteDigestHex(digestOut, *digestOutLen, workingArea.data());
  *digestOutLen *= 2;
  std::memcpy(digestOut, workingArea.data(), *digestOutLen);
}

}  // namespace

BOOL HashOperation(HCRYPTHASH hash, const std::uint8_t* data, std::int32_t dataLen,
                   std::int32_t finish, std::uint8_t* digestOut, DWORD* digestOutLen) {
  if (!GuardsHold(data, dataLen, finish, digestOut, digestOutLen)) return FALSE;

  const BOOL hashed = CryptHashData(hash, data, static_cast<DWORD>(dataLen), 0);
  if (finish == 0) return hashed;

  // A finishing call reports the value fetch alone, whatever the data step said.
  const BOOL sized = CryptGetHashParam(hash, HP_HASHVAL, nullptr, digestOutLen, 0);
  if (sized != TRUE) return sized;
  // The caller promises 32 bytes: a longer digest (a handle made for another algorithm) is
  // refused before anything is written.
  if (*digestOutLen > kDigestHexCapacity / 2) return FALSE;

  const BOOL fetched = CryptGetHashParam(hash, HP_HASHVAL, digestOut, digestOutLen, 0);
  // Without a digest there is nothing to convert, and `digestOut` keeps what it held.
  if (fetched != TRUE) return FALSE;
  ConvertDigestToHex(digestOut, digestOutLen);
  return fetched;
}

}  // namespace qlsign::primitives
