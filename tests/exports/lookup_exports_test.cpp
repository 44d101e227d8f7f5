// The lookups by serial text and by subject, through the exports, over certificates of the
// fixture PKI in the personal store. Store order is the platform's (Wine's is by thumbprint), so
// "the first" is read from the store itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "platform/platform.h"

namespace {

using qlsign::test::Bytes;
using qlsign::test::PersonalStoreFixture;
using qlsign::test::PersonalStoreInOrder;
using qlsign::test::ReadFixture;
using Wide = std::basic_string<CSP_WCHAR>;

// This value can occur in DER bytes too, so the tests compare the copied part with the certificate
// and use the sentinel only for what follows it.
constexpr std::uint8_t kByteSentinel = 0xA5;
constexpr CSP_WCHAR kSentinel = 0x2A2A;
// Counted in elements: bytes in the certificate buffers, CSP_WCHAR units in the subject buffers.
constexpr std::size_t kSlack = 16;  // sentinel bytes after the size the call is given

// One unit for each char, without decoding, so it is right only for ASCII text.
Wide W(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

// Fixture certificates by file under tests/fixtures, with their serial and subject name texts.
struct Holder {
  const char* file;
  const char* serial;
  // Null for the two long-subject certificates, whose name is in kLongSubject; a std::string must
  // not be made from it then.
  const char* subject;  // ASCII
};

// Anna's two certificates have the same subject and different serials, so a lookup by subject has
// to tell them apart by their key usage.
const Holder kAnnaSigning{"pki/brixholt-sign-anna.cer", "008F3A5C7E91B2D4F6",
                          "C=DE, O=Brixholt Trust, CN=Anna Schmidt"};
const Holder kAnnaExchange{"pki/brixholt-xchg-anna.cer", "05",
                           "C=DE, O=Brixholt Trust, CN=Anna Schmidt"};
const Holder kBernd{"pki/brixholt-both-bernd.cer", "1F2E3D4C5B6A79880102030405060708",
                    "C=DE, O=Brixholt Trust, CN=Bernd Becker"};
const Holder kClara{"pki/brixholt-nonrep-clara.cer", "1102",
                    "C=DE, O=Brixholt Trust, CN=Clara Vogel"};
const Holder kDora{"pki/brixholt-noku-dora.cer", "1103", "C=DE, O=Brixholt Trust, CN=Dora Lenz"};
// Shares its serial with Greta's certificate, which makes the lookup by serial ambiguous when both
// are in the store.
const Holder kFelix{"pki/brixholt-sign-felix.cer", "2A2A",
                    "C=DE, O=Brixholt Trust, CN=Felix Wagner"};
const Holder kGreta{"pki/osmk-sign-greta.cer", "2A2A", "C=DE, O=OSMK, CN=Greta Hoffmann"};
const Holder kLongSigning{"signatures/long-subject-sign.cer", "4101", nullptr};
const Holder kLongExchange{"signatures/long-subject-xchg.cer", "4102", nullptr};

// The subject of both long-subject certificates, 563 characters.
const std::string kLongSubject = [] {
  std::string name = "C=DE, O=Brixholt Trust";
  // Each pass adds 59 characters, 531 in all, so the name cannot fit the 512-character buffers
  // used below.
  for (const char* department : {"01", "02", "03", "04", "05", "06", "07", "08", "09"}) {
    name +=
        std::string(", OU=Department ") + department + " of the Brixholt Trust signature services";
  }
  return name + ", CN=Lena Langname";
}();

// An output buffer of `size` bytes the call is told about, and sentinels after it.
struct CertLookup {
  // The full DER length when a certificate was found, however much was copied. Otherwise 0 from
  // the lookup by serial and -1 from the lookup by subject.
  int32_t result = 0;
  Bytes buffer;

  // The first `count` bytes of `der` in the buffer, and nothing written after them.
  [[nodiscard]] bool Holds(const Bytes& der, std::size_t count) const {
    // Splits the buffer into the copied part and the part that must still hold sentinels, slack
    // included. The count must not exceed the size of der or of the buffer.
    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(count);
    return std::equal(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(count),
                      buffer.begin()) &&
           std::all_of(end, buffer.end(), [](std::uint8_t b) { return b == kByteSentinel; });
  }
  // With nothing to compare, only the second condition of Holds counts: sentinels from the first
  // byte to the last.
  [[nodiscard]] bool Untouched() const { return Holds({}, 0); }
};

CertLookup CertBySerial(const std::string& serial, int32_t size = 8192) {
  CertLookup lookup;
  // A negative size is passed to the export as it is, but the buffer is sized as for 0, so 16
  // sentinels remain to reveal a write.
  lookup.buffer.assign(static_cast<std::size_t>(std::max(size, 0)) + kSlack, kByteSentinel);
  const Wide wide = W(serial);
  lookup.result = CSP_GetUserCertBySerialNum(wide.c_str(), lookup.buffer.data(), size);
  return lookup;
}

// Takes wide text so that a subject returned by SubjectBySerial can be passed on unchanged.
CertLookup ExchangeBySubject(const Wide& subject, int32_t size = 8192) {
  CertLookup lookup;
  lookup.buffer.assign(static_cast<std::size_t>(std::max(size, 0)) + kSlack, kByteSentinel);
  lookup.result = CSP_GetUserExchangeCertBySubject(subject.c_str(), lookup.buffer.data(), size);
  return lookup;
}

struct SubjectLookup {
  // The number of characters written, without the terminator, or -1 when no certificate has the
  // serial.
  int32_t result = 0;
  std::vector<CSP_WCHAR> buffer;

  [[nodiscard]] bool Untouched() const {
    return std::all_of(buffer.begin(), buffer.end(), [](CSP_WCHAR u) { return u == kSentinel; });
  }
};

SubjectLookup SubjectBySerial(const std::string& serial, int32_t chars = 512) {
  SubjectLookup lookup;
  lookup.buffer.assign(static_cast<std::size_t>(std::max(chars, 0)) + kSlack, kSentinel);
  const Wide wide = W(serial);
  lookup.result = CSP_GetUserCertSubject(wide.c_str(), lookup.buffer.data(), chars);
  return lookup;
}

// The subject's name text as the platform renders it (Wine quotes some plain values).
Wide PlatformSubject(const Bytes& der) {
  const PCCERT_CONTEXT certificate = CertCreateCertificateContext(
      X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  EXPECT_NE(certificate, nullptr);
  // EXPECT does not leave the function and ASSERT cannot be used where a value is returned, so the
  // null case returns by itself.
  if (certificate == nullptr) return Wide();
  std::vector<CSP_WCHAR> text(1024, 0);
  // CERT_X500_NAME_STR writes the attribute names, as in "C=DE". The subject lies inside the
  // context, so the context is freed only after the conversion.
  CertNameToStrW(X509_ASN_ENCODING, &certificate->pCertInfo->Subject, CERT_X500_NAME_STR,
                 text.data(), static_cast<DWORD>(text.size()));
  CertFreeCertificateContext(certificate);
  return Wide(text.data());
}

// A certificate's DER length, as the lookups report it.
int32_t Length(const Holder& holder) {
  return static_cast<int32_t>(ReadFixture(holder.file).size());
}

class Lookups : public PersonalStoreFixture {
 protected:
  // The holders' file names include their folder, as ReadFixture takes them, so the store is
  // filled through PutFiles.
  void PutHolders(std::initializer_list<Holder> holders) {
    std::vector<std::string> files;
    for (const Holder& holder : holders) files.push_back(holder.file);
    PutFiles(files);
  }
};

TEST_F(Lookups, TheCertificateReachesTheBufferOnlyWithOneByteToSpare) {
  PutHolders({kAnnaSigning});
  const Bytes der = ReadFixture(kAnnaSigning.file);
  const int32_t length = static_cast<int32_t>(der.size());
  struct Case {
    int32_t size;
    std::size_t copied;
  };
  // At most one byte less than the given size is copied. A size equal to the length therefore
  // loses the last byte, 2 gives one byte, and 1, 0 and -1 give none.
  const Case cases[] = {
      {8192, der.size()},
      {length + 1, der.size()},
      {length, der.size() - 1},
      {2, 1},
      {1, 0},
      {0, 0},
      {-1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const CertLookup lookup = CertBySerial(kAnnaSigning.serial, c.size);
    // The result is the whole length even when the copy is cut, so it tells the caller what size
    // to use: the length plus one.
    EXPECT_EQ(lookup.result, length);
    EXPECT_TRUE(lookup.Holds(der, c.copied));
  }
  // No buffer: found all the same, nothing written anywhere.
  const Wide serial = W(kAnnaSigning.serial);
  EXPECT_EQ(CSP_GetUserCertBySerialNum(serial.c_str(), nullptr, 8192), length);
}

TEST_F(Lookups, ASerialTextMatchesOnlyCodeUnitForCodeUnit) {
  PutHolders({kAnnaSigning, kAnnaExchange, kClara, kDora});
  struct Case {
    const char* serial;
    const Holder* found;  // null: nothing
  };
  // The text is compared as it stands, with no trimming, case folding or numeric reading. "5", "05
  // " and "0005" all miss the serial "05", and 8F... misses 008F...
  const Case cases[] = {
      {"008F3A5C7E91B2D4F6", &kAnnaSigning},
      {"05", &kAnnaExchange},
      {"1102", &kClara},                // non-repudiation only: key usage does not matter here
      {"1103", &kDora},                 // no key usage at all
      {"8F3A5C7E91B2D4F6", nullptr},    // the DER sign byte is part of the serial
      {"008f3a5c7e91b2d4f6", nullptr},  // lowercase
      {"0005", nullptr},                // a leading zero the serial does not have
      {"5", nullptr},
      {"05 ", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.serial + "'");
    // Both lookups get the same text and must agree on the certificate, although they report a
    // miss differently: 0 here, -1 for the subject.
    const CertLookup certificate = CertBySerial(c.serial);
    const SubjectLookup subject = SubjectBySerial(c.serial);
    if (c.found == nullptr) {
      EXPECT_EQ(certificate.result, 0);
      EXPECT_TRUE(certificate.Untouched());
      EXPECT_EQ(subject.result, -1);
      EXPECT_TRUE(subject.Untouched());
      // Ends the case here, as c.found is null and is used below.
      continue;
    }
    const Bytes der = ReadFixture(c.found->file);
    EXPECT_EQ(certificate.result, static_cast<int32_t>(der.size()));
    EXPECT_TRUE(certificate.Holds(der, der.size()));
    // Taken from the platform and not from Holder, because platforms may render the same name
    // differently.
    const Wide expectedSubject = PlatformSubject(der);
    EXPECT_EQ(Wide(subject.buffer.data()), expectedSubject);
    EXPECT_EQ(subject.result, static_cast<int32_t>(expectedSubject.size()));
  }
  // A null serial text gives each lookup its own not-found result.
  EXPECT_EQ(CSP_GetUserCertBySerialNum(nullptr, nullptr, 0), 0);
  EXPECT_EQ(CSP_GetUserCertSubject(nullptr, nullptr, 0), -1);
}

TEST_F(Lookups, OfTwoCertificatesWithOneSerialTheFirstInStoreOrderIsFound) {
  PutHolders({kFelix, kGreta});
  const std::vector<Bytes> order = PersonalStoreInOrder();
  const Bytes felix = ReadFixture(kFelix.file);
  // Looks for whichever of the two the store lists first, so the test does not depend on the order
  // in which they were put there.
  const auto first = std::find_if(order.begin(), order.end(), [&](const Bytes& der) {
    return der == felix || der == ReadFixture(kGreta.file);
  });
  // Must hold before *first is read below.
  ASSERT_NE(first, order.end());
  const Holder& expected = *first == felix ? kFelix : kGreta;

  const CertLookup certificate = CertBySerial("2A2A");
  EXPECT_EQ(certificate.result, Length(expected));
  EXPECT_TRUE(certificate.Holds(*first, first->size()));
  EXPECT_EQ(Wide(SubjectBySerial("2A2A").buffer.data()), PlatformSubject(*first));
}

TEST_F(Lookups, TheSubjectsNameTextIsCutToTheCallersBuffer) {
  PutHolders({kAnnaSigning, kLongSigning});
  struct Case {
    const char* serial;
    int32_t chars;
    std::string text;
  };
  const std::string anna = kAnnaSigning.subject;
  // The buffer includes the terminator, so 10 characters give the first 9, "C=DE, O=B", and 1
  // gives the empty text with a result of 0. With 512, the long name is cut to 511.
  const Case cases[] = {
      {kAnnaSigning.serial, 512, anna},
      {kAnnaSigning.serial, static_cast<int32_t>(anna.size()) + 1, anna},
      {kAnnaSigning.serial, static_cast<int32_t>(anna.size()), anna.substr(0, anna.size() - 1)},
      {kAnnaSigning.serial, 10, anna.substr(0, 9)},
      {kAnnaSigning.serial, 1, ""},
      {kLongSigning.serial, 512, kLongSubject.substr(0, 511)},
      {kLongSigning.serial, 1024, kLongSubject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serial) + " in " + std::to_string(c.chars));
    const SubjectLookup lookup = SubjectBySerial(c.serial, c.chars);
    // The result is the length of the cut text, not of the whole name, unlike the certificate
    // lookups, which report the full length.
    EXPECT_EQ(lookup.result, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(Wide(lookup.buffer.data()), W(c.text));
    // Nothing beyond the text's terminator, and nothing beyond the buffer.
    for (std::size_t i = c.text.size() + 1; i < lookup.buffer.size(); ++i) {
      ASSERT_EQ(lookup.buffer[i], kSentinel) << i;
    }
  }
}

TEST_F(Lookups, ASubjectBufferWithoutRoomIsNeverWritten) {
  PutHolders({kAnnaSigning});
  for (int32_t chars : {0, -1}) {
    SCOPED_TRACE(chars);
    const SubjectLookup lookup = SubjectBySerial(kAnnaSigning.serial, chars);
    // Accepts 0 or a negative number: the test asks only that no written text is reported.
    EXPECT_LT(lookup.result, 1);
    EXPECT_TRUE(lookup.Untouched());
  }
  const Wide serial = W(kAnnaSigning.serial);
  EXPECT_LT(CSP_GetUserCertSubject(serial.c_str(), nullptr, 512), 1);
}

TEST_F(Lookups, OnlyAnExchangeCertificateWithExactlyThatSubjectIsFound) {
  PutHolders({kAnnaSigning, kAnnaExchange, kBernd, kGreta});
  struct Case {
    const char* label;
    std::string subject;
    const Holder* found;  // null: nothing
  };
  // Bernd's one certificate serves both purposes and so qualifies; Greta's is for signing only and
  // does not. The other misses differ from a stored subject by case, spacing or length, so the
  // whole text must match exactly.
  const Case cases[] = {
      {"exchange certificate beside a signing one", kAnnaExchange.subject, &kAnnaExchange},
      {"signing and exchange in one", kBernd.subject, &kBernd},
      {"signing only", kGreta.subject, nullptr},
      {"letter case", "C=DE, O=Brixholt Trust, CN=anna schmidt", nullptr},
      {"spacing", "C=DE,O=Brixholt Trust, CN=Anna Schmidt", nullptr},
      {"trailing blank", std::string(kAnnaExchange.subject) + " ", nullptr},
      {"a part of the name", "C=DE, O=Brixholt Trust", nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CertLookup lookup = ExchangeBySubject(W(c.subject));
    if (c.found == nullptr) {
      // Not found is -1 here, where the lookup of a certificate by serial gives 0.
      EXPECT_EQ(lookup.result, -1);
      EXPECT_TRUE(lookup.Untouched());
      continue;
    }
    const Bytes der = ReadFixture(c.found->file);
    EXPECT_EQ(lookup.result, static_cast<int32_t>(der.size()));
    EXPECT_TRUE(lookup.Holds(der, der.size()));
  }
  EXPECT_EQ(CSP_GetUserExchangeCertBySubject(nullptr, nullptr, 0), -1);
  // The copy rule of the lookup by serial.
  const Bytes bernd = ReadFixture(kBernd.file);
  // A size equal to the length loses the last byte here too, and below a size of 1 copies nothing
  // while the result stays the full length.
  const CertLookup sized = ExchangeBySubject(W(kBernd.subject), Length(kBernd));
  EXPECT_EQ(sized.result, Length(kBernd));
  EXPECT_TRUE(sized.Holds(bernd, bernd.size() - 1));
  const CertLookup one = ExchangeBySubject(W(kBernd.subject), 1);
  EXPECT_EQ(one.result, Length(kBernd));
  EXPECT_TRUE(one.Untouched());
}

TEST_F(Lookups, TheSubjectOfASigningCertificateLeadsToTheHoldersExchangeCertificate) {
  PutHolders({kAnnaSigning, kAnnaExchange, kLongSigning, kLongExchange});
  for (const Holder* signing : {&kAnnaSigning, &kLongSigning}) {
    SCOPED_TRACE(signing->file);
    const SubjectLookup subject = SubjectBySerial(signing->serial, 512);
    ASSERT_GT(subject.result, 0);
    // The loop goes over pointers to the constants, so comparing addresses is enough to pick the
    // matching exchange certificate.
    const Holder& exchange = signing == &kAnnaSigning ? kAnnaExchange : kLongExchange;
    // Passes the text on exactly as it came back. For the long name that is the first 511
    // characters, and the lookup must find the certificate by this cut text.
    const CertLookup found = ExchangeBySubject(Wide(subject.buffer.data()));
    const Bytes der = ReadFixture(exchange.file);
    EXPECT_EQ(found.result, Length(exchange));
    EXPECT_TRUE(found.Holds(der, der.size()));
  }
  // Both sides cut the long name at 511 characters, so its whole text finds nothing.
  EXPECT_EQ(SubjectBySerial(kLongSigning.serial, 512).result, 511);
  EXPECT_EQ(ExchangeBySubject(W(kLongSubject)).result, -1);
}

TEST_F(Lookups, TheFirstLookupLeavesTheUsersDefaultKeyContainerBehind) {
  PutHolders({kAnnaSigning});
  HCRYPTPROV provider = 0;
  // Removes a container left from earlier, so the test starts without one. The result is ignored
  // because there may be none to delete, and a deleting call leaves no handle to release.
  CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  // Proves that the container is absent. Without this check, the acquisition after the lookup
  // would show nothing.
  ASSERT_FALSE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, 0));

  EXPECT_EQ(CertBySerial(kAnnaSigning.serial).result, Length(kAnnaSigning));
  // The flags are 0, so this opens an existing container and does not create one. It can succeed
  // only because the lookup left one behind.
  ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, 0));
  CryptReleaseContext(provider, 0);
  // Later lookups find it present; their failed acquisition changes nothing.
  EXPECT_EQ(SubjectBySerial(kAnnaSigning.serial).result,
            static_cast<int32_t>(std::string(kAnnaSigning.subject).size()));
  // Only the signing certificate is in the store, so not found is the right answer here and no
  // sign of trouble with the container.
  EXPECT_EQ(ExchangeBySubject(W(kAnnaSigning.subject)).result, -1);
}

#ifndef _WIN32
// Our platform refuses to open a damaged store file, which gives each lookup its not-found result.
TEST_F(Lookups, AStoreThatCannotBeOpenedFindsNothing) {
  PutHolders({kBernd});
  // The lookup works on the sound store first, so the misses below are due to the damaged file.
  ASSERT_EQ(CertBySerial(kBernd.serial).result, Length(kBernd));
  const std::filesystem::path stores =
      std::filesystem::path(std::getenv("QLSIGN_PLATFORM_DIR")) / "stores";
  // The temporary stream closes at the end of the statement, so the file is already damaged when
  // the next lookup opens it.
  std::ofstream(stores / "MY.store", std::ios::binary | std::ios::trunc) << "not a store file";

  // Each lookup gives the same result as for a missing certificate, so a caller cannot tell the
  // two cases apart.
  EXPECT_EQ(CertBySerial(kBernd.serial).result, 0);
  EXPECT_EQ(SubjectBySerial(kBernd.serial).result, -1);
  EXPECT_EQ(ExchangeBySubject(W(kBernd.subject)).result, -1);

  // Removes the damaged file so that nothing using the folder later runs into it.
  std::filesystem::remove(stores / "MY.store");
}
#endif

}  // namespace
