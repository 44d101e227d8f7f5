// The kind of private key a PKCS #12 file holds, named as OpenSSL names key types, so that a
// refusal of a key the RSA providers cannot hold can say what the file has.
#ifndef CRYPTOAPI_SRC_PKCS12_KEY_TYPE_H
#define CRYPTOAPI_SRC_PKCS12_KEY_TYPE_H

#include <span>
#include <string>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

// The type of the first private key in `file`, opened with `password` ("RSA", "EC", "DSA",
// "ED25519", ...), with the curve of an EC key: "EC (prime256v1)". A key that OpenSSL does not
// decode is named by its algorithm identifier. Throws CRYPT_E_NOT_FOUND for a file without a
// private key, else what VisitPkcs12Bags throws.
[[nodiscard]] std::string Pkcs12KeyType(std::span<const BYTE> file, LPCWSTR password);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PKCS12_KEY_TYPE_H
