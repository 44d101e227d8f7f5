// The platform's decoded certificate (CERT_INFO), read from DER field by field. Nothing of the
// certificate is turned into OpenSSL objects (on OpenSSL 3.0 d2i_X509 sets up the public-key
// decoders, a cost paid per certificate in store walks): only the header walk, object
// identifiers and times go through OpenSSL's ASN.1 primitives.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_DECODER_H
#define CRYPTOAPI_SRC_CERTIFICATE_DECODER_H

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "certificates/certificate_texts.h"
#include "cryptoapi/certificate_services.h"

namespace cryptoapi {

// Bytes shared by their owners: a certificate's DER inside a copy of the caller's bytes, or inside
// the snapshot of a store file.
struct SharedBytes {
  std::shared_ptr<const std::vector<BYTE>> owner;
  std::span<const BYTE> bytes;

  [[nodiscard]] static SharedBytes Copy(std::span<const BYTE> bytes);
};

// CERT_INFO and everything its pointers name: the DER (kept alive here) and the texts and
// tables made while decoding. Not copyable, as `info` points into the object itself.
class DecodedCertificate {
 public:
  // The certificate that `der` begins with; bytes after it are not part of it. Throws
  // PlatformError with CRYPT_E_ASN1_BADTAG, CRYPT_E_ASN1_EOD or CRYPT_E_ASN1_CORRUPT.
  explicit DecodedCertificate(SharedBytes der);
  DecodedCertificate(const DecodedCertificate&) = delete;
  DecodedCertificate& operator=(const DecodedCertificate&) = delete;

  [[nodiscard]] std::span<const BYTE> der() const noexcept { return der_.bytes; }
  [[nodiscard]] const SharedBytes& shared_der() const noexcept { return der_; }
  [[nodiscard]] const CERT_INFO& info() const noexcept { return info_; }
  // The pointer the platform's structures carry; callers must not write through it.
  [[nodiscard]] BYTE* der_data() const noexcept { return const_cast<BYTE*>(der_.bytes.data()); }
  // The name texts formed of this certificate so far; they follow from its bytes, which never
  // change, so a decoding shared by several stores and threads keeps them for all of them.
  [[nodiscard]] CertificateTexts& texts() const noexcept { return texts_; }

 private:
  struct Extension {
    std::string oid;
    bool critical = false;
    std::span<const BYTE> value;
  };

  void ReadTbsCertificate(std::span<const BYTE> tbs);
  void ReadPublicKeyInfo(std::span<const BYTE> content);
  void ReadExtensions(std::span<const BYTE> content);
  // Points the platform's structure at the fields read; last, once no container grows.
  void Link();

  SharedBytes der_;
  CERT_INFO info_{};
  std::vector<BYTE> serial_;  // least significant byte first
  std::string signature_oid_;
  std::span<const BYTE> signature_parameters_;
  std::string key_oid_;
  std::span<const BYTE> key_parameters_;
  std::vector<Extension> extension_fields_;
  std::vector<CERT_EXTENSION> extensions_;
  mutable CertificateTexts texts_;
};

// The length of the DER element that `bytes` begins with, header included. Throws as above.
[[nodiscard]] std::size_t CertificateLength(std::span<const BYTE> bytes);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_DECODER_H
