// A file of the platform folder read whole from a descriptor that is open already, so that the
// file read is the one whose owner and mode were checked on that descriptor (file_access.h).
// Writers replace files by rename, so an open file does not change while it is read.
#ifndef CRYPTOAPI_SRC_WHOLE_FILE_READER_H
#define CRYPTOAPI_SRC_WHOLE_FILE_READER_H

#include <cstddef>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

// The file's bytes from the descriptor's position to the end of the file, also beyond the size
// it had when the read began. Throws PlatformError(CRYPT_E_FILE_ERROR) when it cannot be read.
[[nodiscard]] std::vector<BYTE> ReadWholeFile(int descriptor);

// For a file of keys: the file's bytes in one allocation of the size it has when the read
// begins, so that no reallocation leaves key bytes behind, wiped when they go. Throws
// PlatformError(CRYPT_E_FILE_ERROR) when it cannot be read or ends before that size.
[[nodiscard]] SecretBytes ReadWholeSecretFile(int descriptor);
// The same for a caller that has just taken the file's status and so knows its `size`.
[[nodiscard]] SecretBytes ReadWholeSecretFile(int descriptor, std::size_t size);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_WHOLE_FILE_READER_H
