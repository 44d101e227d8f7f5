// The key containers of container_bench, as make_bench_containers writes them into a platform
// folder: container i (1 ... N) is "bench-NNNN" of the software provider, with an exchange key
// (the same key pair in every container) and a certificate of its own on it (KP_CERTIFICATE):
// subject C=DE, O=Bench Holders, CN=Holder i, key usage digitalSignature and keyEncipherment,
// serial 0x100000 + i. Names are enumerated without regard to case, so container N comes last.
#ifndef QLSIGN_BENCH_BENCH_CONTAINERS_H
#define QLSIGN_BENCH_BENCH_CONTAINERS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "platform/owners.h"
#include "platform/platform.h"

namespace qlsign::bench {

using Bytes = std::vector<unsigned char>;
using Wide = std::u16string;

inline const char16_t* const kBenchProvider = MS_ENHANCED_PROV_W;

inline Wide Widen(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

inline std::string ContainerName(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "bench-%04ld", i);
  return name;
}

inline std::string HolderName(long i) {
  return "Holder " + std::to_string(i);
}

inline long SerialNumber(long i) {
  return 0x100000 + i;
}

// The serial text of container i's certificate: three bytes, the first without its high bit.
inline std::string SerialText(long i) {
  char text[16];
  std::snprintf(text, sizeof text, "%06lX", SerialNumber(i));
  return text;
}

// The subject as CertNameToStrW writes it (CERT_X500_NAME_STR).
inline std::string SubjectText(const std::string& holder) {
  return "C=DE, O=Bench Holders, CN=" + holder;
}

inline void AddName(X509_NAME* name, const char* field, const std::string& value) {
  X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
}

// The subject of a holder's certificate, DER-encoded the way the certificates carry it.
inline void AddSubject(X509_NAME* name, const std::string& holder) {
  AddName(name, "C", "DE");
  AddName(name, "O", "Bench Holders");
  AddName(name, "CN", holder);
}

inline Bytes SubjectDer(const std::string& holder) {
  X509_NAME* name = X509_NAME_new();
  AddSubject(name, holder);
  Bytes der(static_cast<size_t>(i2d_X509_NAME(name, nullptr)));
  unsigned char* out = der.data();
  i2d_X509_NAME(name, &out);
  X509_NAME_free(name);
  return der;
}

// A new container `name` holding the key blob, exportable, with the certificate on that key.
inline bool MakeContainer(const Wide& name, const Bytes& blob, const Bytes& certificate) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, name.c_str(), kBenchProvider, PROV_RSA_FULL,
                            CRYPT_NEWKEYSET)) {
    return false;
  }
  const platform::ScopedHCRYPTPROV providerOwner(provider);
  HCRYPTKEY key = 0;
  if (!CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_EXPORTABLE,
                      &key)) {
    return false;
  }
  const platform::ScopedHCRYPTKEY keyOwner(key);
  return CryptSetKeyParam(key, KP_CERTIFICATE, certificate.data(), 0) != FALSE;
}

// Adds `certificate` to the personal store with key provider info naming its key: the exchange key
// of `container` of `provider`.
inline bool AddToPersonalStore(const Bytes& certificate, Wide container, Wide provider) {
  static constexpr WCHAR kPersonalStore[] = {'M', 'Y', 0};
  const platform::ScopedHCERTSTORE store(CertOpenSystemStoreW(0, kPersonalStore));
  PCCERT_CONTEXT added = nullptr;
  if (!store || !CertAddEncodedCertificateToStore(
                    store.get(), X509_ASN_ENCODING, certificate.data(),
                    static_cast<DWORD>(certificate.size()), CERT_STORE_ADD_NEW, &added)) {
    return false;
  }
  const platform::ScopedPCCERT_CONTEXT owner(added);
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container.data();
  info.pwszProvName = provider.data();
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_KEYEXCHANGE;
  return CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
}

inline void DeleteContainer(const Wide& name) {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, name.c_str(), kBenchProvider, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

}  // namespace qlsign::bench

#endif  // QLSIGN_BENCH_BENCH_CONTAINERS_H
