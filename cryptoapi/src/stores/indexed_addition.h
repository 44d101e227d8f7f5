// An addition to a store file that reads the store's thumbprint index (store_index.h) instead of
// its certificates: under the store's exclusive lock it reads and checks the file's header, brings
// the index up to date (from the batches past the end it covers, or from the whole file when it
// is missing, damaged or of another file), finds the twins of the new certificates there, appends
// one batch of those it adds as every addition does (store_file_io.h), then writes the index
// anew. The index is never the only copy of anything: a writer that dies before or while it
// writes the index leaves one that the next addition catches up or builds again. The digests of
// batches the index already covers are not checked again: damage there is reported by the next
// open of the store.
#ifndef CRYPTOAPI_SRC_INDEXED_ADDITION_H
#define CRYPTOAPI_SRC_INDEXED_ADDITION_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "certificates/certificate_thumbprint.h"
#include "cryptoapi/windows_types.h"
#include "stores/store_contents.h"
#include "stores/store_file.h"

namespace cryptoapi {

// Adds the certificates `ders`, whose SHA-1 thumbprints are `sha1s`, to `file` as `disposition`
// says for each in turn (CERT_STORE_ADD_NEW, CERT_STORE_ADD_USE_EXISTING or
// CERT_STORE_ADD_ALWAYS; a twin earlier in `ders` counts as present), in one change of the file;
// the id each has in the store afterwards. Nothing, with nothing changed, when the change is not
// one for this path: the file is missing or of the format before, is due to be written anew, or
// `disposition` asks for a removal (CERT_STORE_ADD_REPLACE_EXISTING); StoreFile::Update makes
// those. Throws PlatformError: CRYPT_E_EXISTS for CERT_STORE_ADD_NEW and a certificate present
// (nothing is added), ERROR_INVALID_DATA for a damaged header, a file cut short of its committed
// end, or damage that updating the index meets (the file is left as it is), and as the file's
// opens and writes do.
std::optional<std::vector<std::uint64_t>> AppendThroughIndex(const StoreFile& file,
                                                             std::span<const SharedBytes> ders,
                                                             std::span<const Thumbprint> sha1s,
                                                             DWORD disposition);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_INDEXED_ADDITION_H
