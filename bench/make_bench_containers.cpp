// Writes the key containers of container_bench (bench_containers.h) into a platform folder through
// the platform's calls, and "containers.made" beside them when all are there.
//   make_bench_containers FOLDER N
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bench_containers.h"
#include "fixture_files.h"

namespace {

using qlsign::bench::Bytes;
using qlsign::bench::ReadFixture;

// Being stateless, this deleter and the next add nothing to the size of the unique_ptr, and every
// return path frees the OpenSSL object.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Gives null when no private key can be parsed from the file, which main checks before any
// container is touched.
std::unique_ptr<EVP_PKEY, KeyDeleter> ReadKey(const std::string& relative) {
  const Bytes pem = ReadFixture(relative);
  // The memory BIO reads the bytes of `pem` in place and does not copy them, so `pem` must outlive
  // the parse.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(
      PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

// Container i's certificate for `key`, which also signs it.
Bytes MakeCertificate(EVP_PKEY* key, long i) {
  std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), qlsign::bench::SerialNumber(i));
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365 * 10);
  // The certificate keeps ownership of this name, so it is filled in place and must not be freed
  // here.
  X509_NAME* issuer = X509_get_issuer_name(certificate.get());
  qlsign::bench::AddName(issuer, "C", "DE");
  qlsign::bench::AddName(issuer, "O", "Brixholt Trust");
  qlsign::bench::AddName(issuer, "CN", "Brixholt Test Root CA");
  qlsign::bench::AddSubject(X509_get_subject_name(certificate.get()), qlsign::bench::HolderName(i));
  X509_set_pubkey(certificate.get(), key);
  X509_EXTENSION* usage = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage,
                                              "critical,digitalSignature,keyEncipherment");
  // The certificate takes a copy, at the end of its list (-1), so the original is still freed
  // here.
  X509_add_ext(certificate.get(), usage, -1);
  X509_EXTENSION_free(usage);
  // Signing follows all the setters because the signature covers the fields as they stand at this
  // moment.
  X509_sign(certificate.get(), key, EVP_sha256());
  // With a null output i2d_X509 only returns the length. The second call writes the bytes and
  // moves `out` past them, hence the separate pointer.
  Bytes der(static_cast<size_t>(i2d_X509(certificate.get(), nullptr)));
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);
  return der;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bench_containers FOLDER N\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::stol(argv[2]);
  // Set before the first container call, replacing any inherited value, so that the containers
  // land in FOLDER.
  setenv("QLSIGN_PLATFORM_DIR", folder.c_str(), 1);

  // The key pair of the fixture PKI's signing and exchange certificate, as PEM and as blob.
  const std::unique_ptr<EVP_PKEY, KeyDeleter> key = ReadKey("pki/brixholt-both-bernd.key");
  const Bytes blob = ReadFixture("containers/brixholt-both-bernd.keyx.private.blob");
  if (key == nullptr || blob.empty()) {
    std::fprintf(stderr, "make_bench_containers: fixture key missing under %s\n",
                 QLSIGN_FIXTURES_DIR);
    return 1;
  }
  for (long i = 1; i <= count; ++i) {
    const qlsign::bench::Wide name = qlsign::bench::Widen(qlsign::bench::ContainerName(i));
    qlsign::bench::DeleteContainer(name);  // left by an interrupted run
    // Each container gets the same key blob; only the name and the certificate's serial number and
    // holder depend on i.
    if (!qlsign::bench::MakeContainer(name, blob, MakeCertificate(key.get(), i))) {
      std::fprintf(stderr, "make_bench_containers: container %ld: error %x\n", i,
                   static_cast<unsigned>(GetLastError()));
      return 1;
    }
  }
  // Reached only when no container failed, as the loop returns early on an error. The temporary
  // stream is flushed and closed at the end of the statement.
  std::ofstream(folder + "/containers.made") << count << "\n";
  return 0;
}
