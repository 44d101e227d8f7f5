// PKCS #7 signed messages (RFC 2315) encoded by OpenSSL's ASN.1 encoder, through templates of our
// own: certificates, the signer's issuer and serial number and attribute values are written
// verbatim from the bytes they came in, so no certificate is decoded into OpenSSL objects and the
// message names its signer exactly as the certificate does. One signer, no revocation lists, data
// content; everything in DER, as the platform writes it.
#ifndef CRYPTOAPI_SRC_SIGNED_DATA_WRITER_H
#define CRYPTOAPI_SRC_SIGNED_DATA_WRITER_H

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cryptoapi/windows_types.h"
#include "messages/signed_data_reader.h"
#include "openssl/openssl_owners.h"

namespace cryptoapi {

// An attribute of the signer: its type and its values, each an encoded ASN.1 value.
struct MessageAttribute {
  const char* type;  // dotted object identifier
  std::vector<std::span<const BYTE>> values;
};

struct SignedDataContents {
  IssuerAndSerialNumber signer;
  int digest_nid;                                // OpenSSL's object of the digest algorithm
  std::span<const BYTE> digest_parameters;       // encoded; none gives NULL, as the platform writes
  std::optional<std::span<const BYTE>> content;  // nothing: the message leaves it out
  std::vector<std::span<const BYTE>> certificates;  // each one's DER, in this order
  // The caller's authenticated attributes. When there are any, the content type (data) and the
  // message digest (`content_digest`) are added, as the platform adds them, and the signature
  // covers the attributes instead of the content.
  std::vector<MessageAttribute> authenticated_attributes;
  std::span<const BYTE> content_digest;
  std::vector<MessageAttribute> unauthenticated_attributes;
};

// The message as OpenSSL's ASN.1 encoder holds it, and its signer (signed_data_writer.cpp).
struct Pkcs7SignedMessage;
struct Pkcs7SignerInfo;
void Pkcs7SignedMessage_free(Pkcs7SignedMessage* message);  // its template's, as OpenSSL names it

class SignedDataWriter {
 public:
  // Fails with E_INVALIDARG for an attribute type that is no dotted object identifier.
  explicit SignedDataWriter(const SignedDataContents& contents);
  SignedDataWriter(const SignedDataWriter&) = delete;
  SignedDataWriter& operator=(const SignedDataWriter&) = delete;
  ~SignedDataWriter();

  // The bytes whose digest the signer signs when it has authenticated attributes: their DER as a
  // SET OF; nothing without them (the content's digest is signed then).
  [[nodiscard]] std::optional<std::vector<BYTE>> SignedAttributes() const;

  // The length of the message with a signature of `signature_size` bytes.
  [[nodiscard]] std::size_t SizeWith(std::size_t signature_size);

  // Writes the message with `signature` into `out`, which has room for
  // SizeWith(signature.size()) bytes; returns the length written.
  std::size_t Write(std::span<const BYTE> signature, BYTE* out);

 private:
  [[nodiscard]] Pkcs7SignerInfo* Signer() const;
  void SetSignature(std::span<const BYTE> signature);

  OpenSslPtr<Pkcs7SignedMessage, Pkcs7SignedMessage_free> message_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_SIGNED_DATA_WRITER_H
