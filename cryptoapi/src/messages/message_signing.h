// A signed message made for CryptSignMessage: the content's digest, signed with RSASSA-PKCS1-v1_5
// by the private key of the signer's certificate (found as CryptAcquireCertificatePrivateKey
// finds it), directly or through the authenticated attributes, and encoded by signed_data_writer.h.
#ifndef CRYPTOAPI_SRC_MESSAGE_SIGNING_H
#define CRYPTOAPI_SRC_MESSAGE_SIGNING_H

#include <span>
#include <vector>

#include "certificates/certificate_context.h"
#include "cryptoapi/windows_types.h"
#include "messages/message_algorithms.h"
#include "messages/signed_data_writer.h"

namespace cryptoapi {

struct SigningRequest {
  const CertificateContext* signer;
  MessageDigestAlgorithm digest;
  std::span<const BYTE> digest_parameters;          // encoded, as the caller gives them
  std::vector<std::span<const BYTE>> certificates;  // DER, carried in this order
  std::vector<MessageAttribute> authenticated_attributes;
  std::vector<MessageAttribute> unauthenticated_attributes;
  bool silent;    // the key's provider must not interact with the user
  bool detached;  // the content is left out of the message
  // The data, one item unless the signature is detached: a detached signature covers the items
  // in order as one.
  std::vector<std::span<const BYTE>> items;
};

// Writes the message as the platform hands out values of variable size (parameter_output.h): a
// null `out` asks for the size, which is exact and is learnt without signing or hashing; a
// buffer too short fails with ERROR_MORE_DATA. The key's container is opened either way, so a
// certificate without a key fails at once (CRYPT_E_NO_KEY_PROPERTY), but the private key is used
// only when the message is written (a token's key needs its PIN then, asked for unless the
// request or the key's context is silent: SCARD_W_CANCELLED_BY_USER without it).
void SignMessage(const SigningRequest& request, BYTE* out, DWORD* out_size);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_MESSAGE_SIGNING_H
