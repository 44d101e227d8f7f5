// The certificates of the PKCS #11 tokens present, as the personal store shows them: each
// certificate object that has a key on its token (the same CKA_ID), with the key provider info
// that names the token's provider and the key's container. Read anew at every open of the store;
// nothing of it is written anywhere.
#ifndef CRYPTOAPI_SRC_TOKEN_CERTIFICATES_H
#define CRYPTOAPI_SRC_TOKEN_CERTIFICATES_H

#include <cstdint>

#include "stores/store_contents.h"

namespace cryptoapi {

// The certificates with ids from `first_id` on. A token that fails while it is read is left out.
[[nodiscard]] StoreContents TokenCertificates(std::uint64_t first_id);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_TOKEN_CERTIFICATES_H
