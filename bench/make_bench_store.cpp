// Writes a personal store of N signing certificates into a platform folder, in one change, and
// the same certificates concatenated as DER beside it (certificates.der) for the baselines, then
// "store.made". Certificate i has serial number i and subject C=DE, O=Bench Holders, CN=Holder i.
// The last certificate alone has "OSMK" in its issuer and is an exchange certificate too (key
// encipherment), so a selection by that pattern, the lookups by its serial text and the lookup of
// the exchange certificate by its subject walk the whole store.
//   make_bench_store FOLDER N
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/rsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "certificates/certificate_thumbprint.h"
#include "stores/store_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

void AddName(X509_NAME* name, const char* field, const std::string& value) {
  X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
}

// One key signs and is held by every certificate; RSA, as the certificates users hold.
Bytes MakeCertificate(EVP_PKEY* key, long serial, bool last) {
  std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365 * 10);
  X509_NAME* issuer = X509_get_issuer_name(certificate.get());
  AddName(issuer, "C", "DE");
  AddName(issuer, "O", last ? "OSMK" : "Brixholt Trust");
  AddName(issuer, "CN", last ? "OSMK Issuing CA" : "Brixholt Test Root CA");
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  AddName(subject, "C", "DE");
  AddName(subject, "O", "Bench Holders");
  AddName(subject, "CN", "Holder " + std::to_string(serial));
  X509_set_pubkey(certificate.get(), key);
  X509_EXTENSION* usage = X509V3_EXT_conf_nid(
      nullptr, nullptr, NID_key_usage,
      last ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature");
  X509_add_ext(certificate.get(), usage, -1);
  X509_EXTENSION_free(usage);
  X509_sign(certificate.get(), key, EVP_sha256());
  const int size = i2d_X509(certificate.get(), nullptr);
  Bytes der(static_cast<size_t>(size));
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);
  return der;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bench_store FOLDER N\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::stol(argv[2]);
  setenv("QLSIGN_PLATFORM_DIR", folder.c_str(), 1);

  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_RSA_gen(2048));
  std::vector<Bytes> certificates;
  for (long i = 1; i <= count; ++i)
    certificates.push_back(MakeCertificate(key.get(), i, i == count));

  std::ofstream concatenated(folder + "/certificates.der", std::ios::binary);
  for (const Bytes& der : certificates) {
    concatenated.write(reinterpret_cast<const char*>(der.data()),
                       static_cast<std::streamsize>(der.size()));
  }
  (void)cryptoapi::StoreFile(u"MY").Update([&](cryptoapi::StoreContents& contents) {
    for (const Bytes& der : certificates) {
      contents.Append(cryptoapi::SharedBytes::Copy(der), cryptoapi::Sha1Of(der), {});
    }
  });
  std::ofstream(folder + "/store.made") << count << "\n";
  return 0;
}
