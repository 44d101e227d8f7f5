// How the platform hands a value of variable size to its caller: a null buffer asks for the size
// (and succeeds), a buffer too short fails with ERROR_MORE_DATA and the size, and only a buffer
// with room receives the value.
#ifndef CRYPTOAPI_SRC_PARAMETER_OUTPUT_H
#define CRYPTOAPI_SRC_PARAMETER_OUTPUT_H

#include <span>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// True when `pbData` has room for `size` bytes. A null `pbData` is a size query: the size is
// written and the result is false. A short buffer gets the size written and ERROR_MORE_DATA.
[[nodiscard]] bool HasRoomFor(DWORD size, const BYTE* pbData, DWORD* pdwDataLen);

void WriteParameter(std::span<const BYTE> value, BYTE* pbData, DWORD* pdwDataLen);

// A DWORD parameter, in the host's byte order as the platform gives it.
void WriteDwordParameter(DWORD value, BYTE* pbData, DWORD* pdwDataLen);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PARAMETER_OUTPUT_H
