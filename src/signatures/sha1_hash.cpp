#include "signatures/sha1_hash.h"

namespace qlsign::signatures {

platform::ScopedHCRYPTHASH HashWithSha1(HCRYPTPROV provider, const BYTE* data,
                                        DWORD dataSize) noexcept {
  HCRYPTHASH created = 0;
  // The out handle is taken only on success: some providers write to it when they refuse.
  if (CryptCreateHash(provider, CALG_SHA1, 0, 0, &created) != TRUE) return {};
  platform::ScopedHCRYPTHASH hash(created);
  if (CryptHashData(hash.get(), data, dataSize, 0) != TRUE) return {};
  return hash;
}

}  // namespace qlsign::signatures
