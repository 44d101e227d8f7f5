// Test certificates of the fixture PKI put into the current user's personal store through the
// platform's calls, and taken out again, so one fixture serves both hosts.
#ifndef QLSIGN_TESTS_COMMON_PERSONAL_STORE_H
#define QLSIGN_TESTS_COMMON_PERSONAL_STORE_H

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixture_bytes.h"
#include "platform/platform.h"

namespace qlsign::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFixture(const std::string& relativePath) {
  return FixtureBytes(relativePath);
}

inline Bytes PkiCertificate(const std::string& name) {
  return ReadFixture("pki/" + name + ".cer");
}

inline const WCHAR* PersonalStoreName() {
  static constexpr WCHAR kName[] = {'M', 'Y', 0};
  return kName;
}

// The DER bytes of every certificate in the personal store, in store order.
inline std::vector<Bytes> PersonalStoreInOrder() {
  std::vector<Bytes> certificates;
  HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
  if (store == nullptr) return certificates;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    certificates.emplace_back(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return certificates;
}

// Holds the named certificates in the personal store for the life of a test.
class PersonalStoreFixture : public ::testing::Test {
 protected:
  void Put(std::initializer_list<const char*> names) {
    std::vector<std::string> files;
    for (const char* name : names) files.push_back(std::string("pki/") + name + ".cer");
    PutFiles(files);
  }

  // Certificates by their file under the fixtures folder, such as "pki/osmk-ca.cer".
  void PutFiles(const std::vector<std::string>& files) {
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    ASSERT_NE(store, nullptr);
    for (const std::string& name : files) {
      const Bytes der = ReadFixture(name);
      ASSERT_FALSE(der.empty()) << name;
      ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
          << name;
      added_.push_back(der);
    }
    CertCloseStore(store, 0);
  }

  // A certificate whose key provider info names its key's container. The property is set before
  // the certificate is added: Wine's "MY" loses one set on a context that is already in it.
  void PutWithKeyProviderInfo(const std::string& file, const CRYPT_KEY_PROV_INFO& info) {
    const Bytes der = ReadFixture(file);
    ASSERT_FALSE(der.empty()) << file;
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(
        X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    ASSERT_NE(certificate, nullptr) << file;
    const bool named =
        CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    const bool added =
        store != nullptr && CertAddCertificateContextToStore(
                                store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store != nullptr) CertCloseStore(store, 0);
    CertFreeCertificateContext(certificate);
    ASSERT_TRUE(named && added) << file << ": error " << GetLastError();
    added_.push_back(der);
  }

  void TearDown() override {
#ifdef _WIN32
    // Wine reports deletions through the system store as done but keeps the certificates; its
    // registry store under the system store deletes them.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, PersonalStoreName());
#else
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
#endif
    if (store == nullptr) return;
    // Collected first and deleted after the walk: deleting frees the context it is given.
    std::vector<PCCERT_CONTEXT> doomed;
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
         c = CertEnumCertificatesInStore(store, c)) {
      const Bytes der(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
      for (const Bytes& mine : added_) {
        if (mine == der) {
          doomed.push_back(CertDuplicateCertificateContext(c));
          break;
        }
      }
    }
    for (PCCERT_CONTEXT c : doomed) {
      EXPECT_TRUE(CertDeleteCertificateFromStore(c)) << "error " << GetLastError();
    }
    CertCloseStore(store, 0);
  }

 private:
  std::vector<Bytes> added_;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_PERSONAL_STORE_H
