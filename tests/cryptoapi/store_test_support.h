// Helpers of the certificate store tests of the POSIX CryptoAPI subset: the committed fixture
// certificates, a fresh platform folder per test, and certificates made distinct by one byte.
#ifndef QLSIGN_TESTS_CRYPTOAPI_STORE_TEST_SUPPORT_H
#define QLSIGN_TESTS_CRYPTOAPI_STORE_TEST_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixture_bytes.h"
#include "cryptoapi.h"

namespace qlsign::test {

using Bytes = std::vector<BYTE>;

inline Bytes ReadFixture(const std::string& name) {
  return qlsign::test::FixtureBytes("store/" + name);
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The fixture certificate with the last byte of its serial number replaced by `tag`: a distinct
// certificate (another SHA-1) that still decodes. high_serial.der's serial ends at offset 18.
inline Bytes DistinctCertificate(BYTE tag) {
  Bytes der = ReadFixture("high_serial.der");
  der.at(18) = tag;
  return der;
}

// Points QLSIGN_PLATFORM_DIR at a new temporary folder for the test's lifetime.
class PlatformFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlsign-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "platform";
    ::setenv("QLSIGN_PLATFORM_DIR", folder_.c_str(), 1);
    // No PKCS #11 module of the host's registry takes part.
    ::setenv("QLSIGN_PKCS11_MODULES", "", 0);
  }
  void TearDown() override {
    ::unsetenv("QLSIGN_PLATFORM_DIR");
    std::filesystem::remove_all(root_);
  }

  [[nodiscard]] std::filesystem::path StoreFilePath() const {
    return folder_ / "stores" / "MY.store";
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

inline HCERTSTORE OpenMy() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
}

// The DER of every certificate in the store, in store order.
inline std::vector<Bytes> StoreOrder(HCERTSTORE store) {
  std::vector<Bytes> certificates;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    certificates.emplace_back(context->pbCertEncoded,
                              context->pbCertEncoded + context->cbCertEncoded);
  }
  return certificates;
}

inline bool AddEncoded(HCERTSTORE store, const Bytes& der, DWORD disposition) {
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          der.data(), static_cast<DWORD>(der.size()), disposition,
                                          nullptr) != FALSE;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_CRYPTOAPI_STORE_TEST_SUPPORT_H
