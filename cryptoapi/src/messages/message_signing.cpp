#include "messages/message_signing.h"

#include <memory>
#include <optional>

#include "keys/asymmetric_key.h"
#include "certificates/certificate_private_key.h"
#include "cryptoapi/error_codes.h"
#include "handles/parameter_output.h"
#include "handles/platform_error.h"
#include "keys/rsa_signature.h"
#include "messages/signed_data_reader.h"

namespace cryptoapi {

namespace {

SignedDataContents ContentsOf(const SigningRequest& request, std::span<const BYTE> content_digest) {
  SignedDataContents contents;
  contents.signer = IssuerAndSerialNumberOf(request.signer->certificate()->der());
  contents.digest_nid = request.digest.nid;
  contents.digest_parameters = request.digest_parameters;
  // Attached empty data leaves the content out, as the platform does.
  if (!request.detached && !request.items.front().empty()) contents.content = request.items.front();
  contents.certificates = request.certificates;
  contents.authenticated_attributes = request.authenticated_attributes;
  contents.content_digest = content_digest;
  contents.unauthenticated_attributes = request.unauthenticated_attributes;
  return contents;
}

// The size depends on the digest's length only, not on its value: a size query hashes nothing.
std::size_t MessageSize(const SigningRequest& request, const AsymmetricKey& key) {
  const std::vector<BYTE> placeholder(request.digest.hash.size);
  SignedDataWriter writer(ContentsOf(request, placeholder));
  return writer.SizeWith(RsaSignatureLength(key.key()));
}

// Writes into `out`, which has room for `room` bytes.
std::size_t WriteMessage(const SigningRequest& request, const CertificateKey& key, BYTE* out,
                         std::size_t room) {
  const HashAlgorithm& hash = request.digest.hash;
  const std::vector<BYTE> content_digest = DigestOf(hash, request.items);
  SignedDataWriter writer(ContentsOf(request, content_digest));
  const std::optional<std::vector<BYTE>> attributes = writer.SignedAttributes();
  const std::vector<BYTE> signed_digest = attributes ? DigestOf(hash, *attributes) : content_digest;
  const std::vector<BYTE> signature = key.key->Signer(key.prompt).Sign(hash.digest, signed_digest);
  // The same length as the size query's, which the room was measured by.
  Require(writer.SizeWith(signature.size()) <= room, NTE_FAIL);
  return writer.Write(signature, out);
}

}  // namespace

void SignMessage(const SigningRequest& request, BYTE* out, DWORD* out_size) {
  const CertificateKey key = CertificatePrivateKey(*request.signer, request.silent);
  const std::size_t size = MessageSize(request, *key.key);
  Require(size <= 0xFFFFFFFFu, E_INVALIDARG);
  if (!HasRoomFor(static_cast<DWORD>(size), out, out_size)) return;
  *out_size = static_cast<DWORD>(WriteMessage(request, key, out, *out_size));
}

}  // namespace cryptoapi
