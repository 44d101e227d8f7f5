// The lookup that hands bare signing its certificate: a context of its own, made from the store
// certificate's bytes, that outlives the store and carries none of its properties.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "discovery/certificate_by_serial.h"
#include "platform/owners.h"

namespace qlsign::discovery {
namespace {

using platform::ScopedPCCERT_CONTEXT;
using test::Bytes;
using test::PersonalStoreInOrder;
using test::PersonalStoreName;
using test::PkiCertificate;
using Wide = std::basic_string<WCHAR>;

// Widens one char to one WCHAR, which is right for ASCII only; that is enough for the hexadecimal
// serials used here.
Wide W(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

// Copies the encoded bytes, so the result stays valid after the context is freed.
Bytes Encoded(PCCERT_CONTEXT certificate) {
  return Bytes(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
}

// The context belongs to no store and starts without properties; it is null if the bytes do not
// parse, so callers check it.
ScopedPCCERT_CONTEXT FromBytes(const Bytes& der) {
  return ScopedPCCERT_CONTEXT(CertCreateCertificateContext(
      X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
}

// Names a key container in the store certificate's key provider info.
void GiveKeyProviderInfo(const Bytes& der) {
  const platform::ScopedHCERTSTORE store(CertOpenSystemStoreW(0, PersonalStoreName()));
  ASSERT_TRUE(store);
  // pwszContainerName points to non-const characters, hence a writable array instead of a literal.
  WCHAR container[] = {'s', 'o', 'm', 'e', 0};
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container;
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = AT_SIGNATURE;
  // Each call frees the context passed in as the previous one, so a loop that runs to its end
  // leaves nothing to free.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store.get(), nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store.get(), c)) {
    if (Encoded(c) != der) continue;
    EXPECT_TRUE(CertSetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    // Leaving early skips the enumeration call that would have freed this context.
    CertFreeCertificateContext(c);
    return;
  }
  ADD_FAILURE() << "not in the store";
}

class CertificateBySerial : public test::PersonalStoreFixture {};

TEST_F(CertificateBySerial, HandsOutANewContextWithoutTheStoreCertificatesProperties) {
  Put({"brixholt-both-bernd", "brixholt-xchg-anna"});
  const Bytes bernd = PkiCertificate("brixholt-both-bernd");
  GiveKeyProviderInfo(bernd);

  ScopedPCCERT_CONTEXT found;
  // A hit returns the length of the encoded certificate, a miss -1.
  EXPECT_EQ(FindCertificateBySerial(W("1F2E3D4C5B6A79880102030405060708").c_str(), found),
            static_cast<std::int32_t>(bernd.size()));
  ASSERT_TRUE(found);
  // The store is closed by now; the context still reads.
  EXPECT_EQ(Encoded(found.get()), bernd);
  // The 32 hexadecimal digits make 16 bytes; the leading 1F has its high bit clear, so DER adds no
  // zero byte in front.
  EXPECT_EQ(found.get()->pCertInfo->SerialNumber.cbData, 16u);
  DWORD size = 0;
  // With a null buffer this asks only for the size, so failure means the property is absent, not
  // that a buffer was too small.
  EXPECT_FALSE(
      CertGetCertificateContextProperty(found.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
}

TEST_F(CertificateBySerial, NothingFoundLeavesTheCallersContextAlone) {
  Put({"brixholt-xchg-anna"});
  // A certificate other than the one put in the store, so an unchanged pointer shows that the
  // lookup neither replaced nor reset it.
  ScopedPCCERT_CONTEXT held = FromBytes(PkiCertificate("osmk-ca"));
  ASSERT_TRUE(held);
  const PCCERT_CONTEXT before = held.get();
  for (const char* serial : {"5", "0005", "", "06"}) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(FindCertificateBySerial(W(serial).c_str(), held), -1);
    EXPECT_EQ(held.get(), before);
  }
  EXPECT_EQ(FindCertificateBySerial(nullptr, held), -1);
  EXPECT_EQ(held.get(), before);
}

TEST_F(CertificateBySerial, OfTwoCertificatesWithOneSerialTheFirstInStoreOrderIsHandedOut) {
  Put({"osmk-sign-greta", "brixholt-sign-felix"});
  const Bytes greta = PkiCertificate("osmk-sign-greta");
  const Bytes felix = PkiCertificate("brixholt-sign-felix");
  // Expected result, taken from the store's own enumeration because that order need not be the
  // order of Put. If neither certificate were there it would stay empty, and the size 0 would not
  // match the -1 of a miss.
  Bytes first;
  for (const Bytes& der : PersonalStoreInOrder()) {
    if (der == greta || der == felix) {
      first = der;
      break;
    }
  }
  ScopedPCCERT_CONTEXT found;
  EXPECT_EQ(FindCertificateBySerial(W("2A2A").c_str(), found),
            static_cast<std::int32_t>(first.size()));
  ASSERT_TRUE(found);
  EXPECT_EQ(Encoded(found.get()), first);
}

}  // namespace
}  // namespace qlsign::discovery
