#include "handles/parameter_output.h"

#include <cstring>

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

bool HasRoomFor(DWORD size, const BYTE* pbData, DWORD* pdwDataLen) {
  Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
  if (pbData == nullptr) {
    *pdwDataLen = size;
    return false;
  }
  if (*pdwDataLen < size) {
    *pdwDataLen = size;
    throw PlatformError(ERROR_MORE_DATA);
  }
  return true;
}

void WriteParameter(std::span<const BYTE> value, BYTE* pbData, DWORD* pdwDataLen) {
  const auto size = static_cast<DWORD>(value.size());
  if (!HasRoomFor(size, pbData, pdwDataLen)) return;
  // The value may lie in the caller's own buffer (content decoded in place).
  if (size != 0) std::memmove(pbData, value.data(), size);
  *pdwDataLen = size;
}

void WriteDwordParameter(DWORD value, BYTE* pbData, DWORD* pdwDataLen) {
  BYTE bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  WriteParameter(bytes, pbData, pdwDataLen);
}

}  // namespace cryptoapi
