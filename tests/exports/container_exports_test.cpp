// The key-container exports over containers made through the platform's calls: keys imported
// from blobs of the fixture PKI's keys, with fixture certificates stored on them (KP_CERTIFICATE).
// Every container a test makes has a name of its own and is deleted after the test. Wine's
// provider refuses KP_CERTIFICATE, so there only the paths that need no container certificate run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "cryptoapi/administration.h"
#endif
#include "platform/owners.h"
#include "platform/platform.h"

#ifdef _WIN32
#define TEXT_OF(text) L"" text
#else
#define TEXT_OF(text) u"" text
#endif

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// stand in the test body itself. The do/while makes it one statement that takes a semicolon.
#define SKIP_WITHOUT_KEY_CERTIFICATES()                         \
  do {                                                          \
    if (::qlsign::test::RunningUnderWine()) {                   \
      GTEST_SKIP() << "Wine's provider refuses KP_CERTIFICATE"; \
    }                                                           \
  } while (false)

namespace {

using qlsign::platform::ScopedHCRYPTKEY;
using qlsign::platform::ScopedHCRYPTPROV;
using qlsign::test::Bytes;
using qlsign::test::ReadFixture;
using Wide = std::basic_string<CSP_WCHAR>;

const CSP_WCHAR* const kProvider = MS_ENHANCED_PROV_W;
const CSP_WCHAR* const kUnknownProvider = TEXT_OF("QLSign No Such Provider 7Q");
// Neither zero nor a hexadecimal digit, so a character still holding it can be told from serial
// text and from zero fill.
constexpr CSP_WCHAR kSentinel = 0x2A2A;
constexpr std::size_t kNameBytes = 128;  // the buffer the library enumerates with

const CSP_WCHAR* const kAnna = TEXT_OF("C=DE, O=Brixholt Trust, CN=Anna Schmidt");
const CSP_WCHAR* const kBernd = TEXT_OF("C=DE, O=Brixholt Trust, CN=Bernd Becker");
const CSP_WCHAR* const kJuergen = TEXT_OF("C=DE, O=OSMK, CN=J\u00fcrgen M\u00fc\u00dfig");
// 16 bytes as 32 digits: the tests below expect 32 as the result and 33 characters as the smallest
// buffer.
const char kBerndSerial[] = "1F2E3D4C5B6A79880102030405060708";

// Widens character by character without a code page, which is right for ASCII only; names with
// umlauts are therefore written with TEXT_OF.
Wide W(const std::string& ascii) {
  return Wide(ascii.begin(), ascii.end());
}

std::string SerialOfBytes(int count) {  // 01 02 ... count, as the fixture script makes them
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int byte = 1; byte <= count; ++byte) {
    // High half first: byte 42 is 0x2A and becomes "2A". A count of 63 gives 126 digits that end
    // in "3F".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// A key of a container: the key spec, the fixture key (tests/fixtures/containers/KEY.keyx...),
// and the fixture certificate stored with it, if any.
struct Key {
  // AT_SIGNATURE or AT_KEYEXCHANGE; KeyBlob turns it into the algorithm number by which the import
  // picks the key's place in the container.
  DWORD spec;
  const char* key;
  const char* certificate;  // "pki/NAME.cer" or "containers/NAME.cer"; null: none
};

constexpr Key SignatureKey(const char* key, const char* certificate = nullptr) {
  return {AT_SIGNATURE, key, certificate};
}
constexpr Key ExchangeKey(const char* key, const char* certificate = nullptr) {
  return {AT_KEYEXCHANGE, key, certificate};
}

// The fixture key as a PRIVATEKEYBLOB for the key spec: aiKeyAlg (offset 4) says which.
Bytes KeyBlob(const Key& key) {
  Bytes blob = ReadFixture(std::string("containers/") + key.key + ".keyx.private.blob");
  // The size of a 2048-bit RSA private key blob: 20 bytes of headers, 256 of modulus, five
  // 128-byte CRT values and a 256-byte private exponent make 1172.
  EXPECT_EQ(blob.size(), 1172u) << key.key;
  // The files hold exchange keys. The algorithm is a little-endian 32-bit number and CALG_RSA_SIGN
  // is 0x2400, so the two low bytes become 00 24; the upper two are zero for both algorithms. The
  // size test matters because the EXPECT above does not stop a missing file.
  if (key.spec == AT_SIGNATURE && blob.size() > 5) {
    blob[4] = CALG_RSA_SIGN & 0xFF;
    blob[5] = (CALG_RSA_SIGN >> 8) & 0xFF;
  }
  return blob;
}

// The result is ignored on purpose: a container that does not exist is as good as a deleted one,
// so the same name may be deleted repeatedly. CRYPT_DELETEKEYSET leaves no usable handle, hence no
// release.
void DeleteContainer(const Wide& name) {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, name.c_str(), kProvider, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

bool ContainerExists(const Wide& name) {
  HCRYPTPROV provider = 0;
  // Without flags the call opens an existing container and creates none, so asking does not change
  // the answer.
  if (!CryptAcquireContextW(&provider, name.c_str(), kProvider, PROV_RSA_FULL, 0)) return false;
  CryptReleaseContext(provider, 0);
  return true;
}

// The names of the provider's containers, in its order (ASCII names only are widened right).
std::vector<Wide> ContainerOrder() {
  std::vector<Wide> names;
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT opens the provider without a key container, so the listing also works when
  // the user has no default container.
  if (!CryptAcquireContextW(&provider, nullptr, kProvider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return names;
  }
  const ScopedHCRYPTPROV owner(provider);
  BYTE buffer[kNameBytes];
  DWORD size = sizeof buffer;
  // The call overwrites size, so it is set back before each step. The loop ends at the first call
  // that fails or reports more than the buffer holds, be it the end of the list or a name that is
  // too long; the names read so far are kept.
  for (DWORD flags = CRYPT_FIRST;
       CryptGetProvParam(provider, PP_ENUMCONTAINERS, buffer, &size, flags) && size <= kNameBytes;
       flags = CRYPT_NEXT, size = sizeof buffer) {
    names.push_back(W(reinterpret_cast<const char*>(buffer)));
  }
  return names;
}

// The containers of one test, deleted after it.
class KeyContainers : public ::testing::Test {
 protected:
  void TearDown() override {
    // Includes names the test has already deleted itself, which DeleteContainer tolerates.
    for (const Wide& name : made_) DeleteContainer(name);
  }

  // A new container holding the keys. The context that made it is released before the test goes
  // on, so the keys are written whichever way the provider keeps them.
  void Make(const Wide& name, const std::vector<Key>& keys) {
    // CRYPT_NEWKEYSET fails on a name that exists, so a container left by an interrupted run has
    // to go first.
    DeleteContainer(name);
    HCRYPTPROV provider = 0;
    // A fatal assertion returns from Make only; the test that called it goes on and reports its
    // own failures as well.
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, name.c_str(), kProvider, PROV_RSA_FULL, CRYPT_NEWKEYSET))
        << "error " << std::hex << GetLastError();
    // Noted before the keys go in, so that a container whose import fails halfway is still deleted
    // by TearDown.
    made_.push_back(name);
    // Declared before the key owners in the loop, so each key handle is destroyed before its
    // provider is released.
    const ScopedHCRYPTPROV owner(provider);
    for (const Key& key : keys) {
      const Bytes blob = KeyBlob(key);
      HCRYPTKEY imported = 0;
      // The call has no parameter for the key spec: the algorithm in the blob decides whether this
      // becomes the signature or the exchange key.
      ASSERT_TRUE(CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0,
                                 CRYPT_EXPORTABLE, &imported))
          << key.key << " error " << std::hex << GetLastError();
      const ScopedHCRYPTKEY keyOwner(imported);
      if (key.certificate == nullptr) continue;
      const Bytes der = ReadFixture(key.certificate);
      ASSERT_FALSE(der.empty()) << key.certificate;
      // The call takes no length; the provider learns it from the DER header. That is why an empty
      // fixture is stopped before this line.
      ASSERT_TRUE(CryptSetKeyParam(imported, KP_CERTIFICATE, der.data(), 0))
          << key.certificate << " error " << std::hex << GetLastError();
    }
  }

 private:
  std::vector<Wide> made_;
};

// CSP_GetCertSerialBySubject with a buffer of `chars` characters and a sentinel after it.
struct Lookup {
  // The number of characters written without the terminator, or -1 when nothing was found or the
  // text did not fit.
  int32_t result;
  std::vector<CSP_WCHAR> buffer;

  // Reads up to the first zero character, so it is for a lookup that has written its serial, not
  // for an untouched buffer.
  [[nodiscard]] Wide Text() const { return Wide(buffer.data()); }
  [[nodiscard]] bool Untouched() const {
    // Looks at the guard character too, so true means that neither the buffer nor the place after
    // it was written.
    return std::all_of(buffer.begin(), buffer.end(), [](CSP_WCHAR u) { return u == kSentinel; });
  }
};

Lookup LookUpSerial(const CSP_WCHAR* providerName, const CSP_WCHAR* subject, int32_t chars = 128) {
  // One element more than the library is told of: for 32 characters the vector has 33, and index
  // 32 is the guard checked after the call.
  Lookup lookup{0, std::vector<CSP_WCHAR>(static_cast<std::size_t>(chars) + 1, kSentinel)};
  lookup.result = CSP_GetCertSerialBySubject(providerName, subject, lookup.buffer.data(), chars);
  EXPECT_EQ(lookup.buffer.back(), kSentinel) << "written past serialOutChars";
  return lookup;
}

class SerialBySubject : public KeyContainers {};

// The table fixes the order of the search. The signature key is asked first, and the exchange key
// counts only if there is no signature key: one with an unsuitable certificate, or with none, ends
// the search in that container. The subject must then match exactly, including letter case and
// blanks.
TEST_F(SerialBySubject, TheContainerCertificateMustBeAnExchangeCertificateOfTheSubject) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  struct Case {
    const char* label;
    std::vector<Key> keys;
    const CSP_WCHAR* subject;
    const char* serial;  // null: -1
  };
  // Anna's exchange certificate has serial 05 and is found when it stands alone. The same key and
  // certificate behind a signature key give -1, so those cases fail if the lookup ever falls
  // through to the exchange key.
  const Case cases[] = {
      {"signature key with both usages",
       {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
       kBernd,
       kBerndSerial},
      {"exchange key only",
       {ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
       kAnna,
       "05"},
      {"non-ASCII subject",
       {ExchangeKey("osmk-xchg-juergen", "pki/osmk-xchg-juergen.cer")},
       kJuergen,
       "2103"},
      {"signing-only certificate on the signature key hides the exchange key's",
       {SignatureKey("brixholt-sign-anna", "pki/brixholt-sign-anna.cer"),
        ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
       kAnna,
       nullptr},
      {"signature key without certificate hides the exchange key's",
       {SignatureKey("brixholt-sign-anna"),
        ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
       kAnna,
       nullptr},
      {"keys without certificates",
       {SignatureKey("brixholt-sign-anna"), ExchangeKey("brixholt-xchg-anna")},
       kAnna,
       nullptr},
      {"letter case differs",
       {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
       TEXT_OF("C=DE, O=Brixholt Trust, CN=bernd becker"),
       nullptr},
      {"subject with a trailing blank",
       {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
       TEXT_OF("C=DE, O=Brixholt Trust, CN=Bernd Becker "),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label becomes part of the container name, which has to fit the 128-byte name buffer with
    // its terminator. The prefix takes 10, which leaves 117 for a label; the longest here makes a
    // name of 80 characters.
    const Wide name = W(std::string("qlsign-cx-") + c.label);
    Make(name, c.keys);
    const Lookup lookup = LookUpSerial(kProvider, c.subject);
    if (c.serial == nullptr) {
      EXPECT_EQ(lookup.result, -1);
      // A failed lookup must leave the caller's buffer as it was, not even putting a terminator in
      // it.
      EXPECT_TRUE(lookup.Untouched());
    } else {
      // The result leaves the terminator out: "05" gives 2, "2103" gives 4.
      EXPECT_EQ(lookup.result, static_cast<int32_t>(std::string(c.serial).size()));
      EXPECT_EQ(lookup.Text(), W(c.serial));
    }
    // Deleted within the loop and not only by TearDown: Anna's container from the second case
    // would otherwise answer the later cases that expect -1.
    DeleteContainer(name);
  }
}

TEST_F(SerialBySubject, TheSerialTextFillsTheCallersBufferWithZerosAfterIt) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  Make(W("qlsign-cx-bernd"), {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")});
  const Lookup lookup = LookUpSerial(kProvider, kBernd, 128);
  ASSERT_EQ(lookup.result, 32);
  EXPECT_EQ(Wide(lookup.buffer.data(), 32), W(kBerndSerial));
  // Indices 32 to 127, so 96 zeros: the rest of the buffer is cleared, not just ended with one
  // terminator. Index 128 is the guard.
  for (std::size_t i = 32; i < 128; ++i) EXPECT_EQ(lookup.buffer[i], 0) << i;
  // The default provider of the type, named by null, holds the same containers.
  EXPECT_EQ(LookUpSerial(nullptr, kBernd).result, 32);
}

TEST_F(SerialBySubject, ASerialTextThatDoesNotFitTheCallersBufferIsNotWritten) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  Make(W("qlsign-cx-bernd"), {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")});
  Make(W("qlsign-cx-sixty-three"),
       {SignatureKey("brixholt-sign-anna", "containers/serial-63-bytes.cer")});
  // 16 bytes need 33 characters with the terminator.
  const Lookup tooShort = LookUpSerial(kProvider, kBernd, 32);
  EXPECT_EQ(tooShort.result, -1);
  EXPECT_TRUE(tooShort.Untouched());
  EXPECT_EQ(LookUpSerial(kProvider, kBernd, 33).result, 32);
  // 63 bytes fill 128 characters exactly.
  const Lookup exact =
      LookUpSerial(kProvider, TEXT_OF("C=DE, O=Brixholt Trust, CN=Serial Sixty-Three"), 128);
  // 63 bytes make 126 digits, 127 characters with the terminator. A 64th byte would need 129 and
  // no longer fit into 128.
  EXPECT_EQ(exact.result, 126);
  EXPECT_EQ(exact.Text(), W(SerialOfBytes(63)));
  // A null buffer and a length of zero are refused even though a container matches; the sentinel
  // in `one` shows that a length of zero writes nothing.
  EXPECT_EQ(CSP_GetCertSerialBySubject(kProvider, kBernd, nullptr, 128), -1);
  CSP_WCHAR one = kSentinel;
  EXPECT_EQ(CSP_GetCertSerialBySubject(kProvider, kBernd, &one, 0), -1);
  EXPECT_EQ(one, kSentinel);
}

// The scan's narrow name goes back to wide text through the thread's code page; only the same
// wide name opens the container again.
TEST_F(SerialBySubject, AContainerNameBeyondASCIIOpensAgainFromTheScan) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  // The name is given as a wide literal because W would not widen the umlauts rightly.
  Make(TEXT_OF("qlsign-cx-J\u00fcrgen M\u00fc\u00dfig"),
       {ExchangeKey("osmk-xchg-juergen", "pki/osmk-xchg-juergen.cer")});
  EXPECT_EQ(LookUpSerial(kProvider, kJuergen).Text(), W("2103"));
}

TEST_F(SerialBySubject, TheFirstMatchingContainerInTheProvidersOrderWins) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  // The two certificates share key and subject and differ in serial, so the serial tells which
  // container answered.
  const Wide second = W("qlsign-cx-anna-second");  // serial 06
  const Wide first = W("qlsign-cx-anna-first");    // serial 05
  Make(second, {ExchangeKey("brixholt-xchg-anna", "containers/anna-xchg-second.cer")});
  Make(first, {ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")});
  const std::vector<Wide> order = ContainerOrder();
  // The expected order is read from the provider rather than assumed, since providers may sort by
  // name, by creation or otherwise.
  const auto at = [&](const Wide& name) { return std::find(order.begin(), order.end(), name); };
  ASSERT_NE(at(first), order.end());
  ASSERT_NE(at(second), order.end());
  const Lookup lookup = LookUpSerial(kProvider, kAnna);
  // Compares positions in the list: if "first" stands earlier the serial must be 05, else 06.
  EXPECT_EQ(lookup.Text(), W(at(first) < at(second) ? "05" : "06"));
}

TEST_F(SerialBySubject, ANameLongerThanTheNameBufferEndsTheScan) {
  QLSIGN_SKIP_UNDER_WINE("Wine's provider refuses KP_CERTIFICATE");
  // The long name comes first in the software provider's order (without regard to case).
  const Wide longName = W("qlsign-cx-0" + std::string(140, 'q'));
  const Wide match = W("qlsign-cx-1-bernd");
  Make(match, {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")});
  // Shows that the container is found before the long name exists, so the -1 below can only come
  // from the long name.
  EXPECT_EQ(LookUpSerial(kProvider, kBernd).result, 32);
  // No keys are needed: the name alone stops the listing, before this container would be opened.
  Make(longName, {});
  EXPECT_EQ(LookUpSerial(kProvider, kBernd).result, -1);
  // Nor does deletion reach the containers after it.
  EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_FromText(W(kBerndSerial).c_str()),
                             CSP_CStringW_FromText(kProvider)),
            1);
  EXPECT_TRUE(ContainerExists(match));
}

// Needs no container certificate, so it runs under Wine as well.
TEST_F(SerialBySubject, NothingIsFoundWithoutASubjectOrAProvider) {
  struct Case {
    const char* label;
    const CSP_WCHAR* provider;
    const CSP_WCHAR* subject;
  };
  const Case cases[] = {
      {"null subject", kProvider, nullptr},
      {"null subject, unknown provider", kUnknownProvider, nullptr},
      {"unknown provider", kUnknownProvider, kBernd},
      {"no container holds it", kProvider, TEXT_OF("C=DE, O=Nowhere, CN=Nobody 7Q")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Lookup lookup = LookUpSerial(c.provider, c.subject);
    EXPECT_EQ(lookup.result, -1);
    EXPECT_TRUE(lookup.Untouched());
  }
}

// A manager that counts the frees of its strings.
struct CountingManager {
  // The library sees only a pointer to this member; Counting turns it back into the whole struct.
  CSP_StringManager manager;  // the interface comes first
  int frees = 0;
};

// The first member of a standard-layout struct has the struct's address, so the cast holds as long
// as self came from a CountingManager.
CountingManager& Counting(CSP_StringManager* self) {
  return *reinterpret_cast<CountingManager*>(self);
}

CSP_StringData* CSP_STRING_MANAGER_CALL CountingAllocate(CSP_StringManager* self, int32_t charCount,
                                                         int32_t charSize) {
  // Blocks from the default allocator are given back with std::free in CountingFree; the two have
  // to stay a pair.
  return CSP_DefaultStringManager_Allocate(self, charCount, charSize);
}
void CSP_STRING_MANAGER_CALL CountingFree(CSP_StringManager* self, CSP_StringData* data) {
  // Counts blocks and not dropped references: a string with two references is freed once, when the
  // last one goes.
  ++Counting(self).frees;
  std::free(data);
}
CSP_StringData* CSP_STRING_MANAGER_CALL CountingReallocate(CSP_StringManager*, CSP_StringData*,
                                                           int32_t, int32_t) {
  return nullptr;  // these strings never grow
}
CSP_StringData* CSP_STRING_MANAGER_CALL CountingNil(CSP_StringManager*) {
  return nullptr;  // these strings are never emptied
}
// Copies stay with the same manager, so a free that comes through a copy lands in the same count.
CSP_StringManager* CSP_STRING_MANAGER_CALL CountingClone(CSP_StringManager* self) {
  return self;
}

// Filled by position, so the order must follow the fields of CSP_StringManagerVtbl.
const CSP_StringManagerVtbl kCountingVtbl = {CountingAllocate, CountingFree, CountingReallocate,
                                             CountingNil, CountingClone};

// The caller gets one reference and either releases it or hands it to an export. The manager has
// to outlive the string, because the free goes through it.
CSP_CStringW CountedString(CountingManager& manager, const Wide& text) {
  return CSP_CStringW_Make(&manager.manager, text.c_str(), static_cast<int32_t>(text.size()));
}

class DeleteBySerial : public KeyContainers {};

TEST_F(DeleteBySerial, EveryContainerWhoseCertificateCarriesTheSerialGoes) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  struct Container {
    const char* name;
    std::vector<Key> keys;
    // Whether the call is expected to remove this container.
    bool deleted;
  };
  struct Case {
    const char* label;
    std::string serial;
    std::vector<Container> containers;
  };
  // Unlike the lookup by subject, deletion does not ask for a key usage. It shares the preference
  // for the signature key: one without a certificate protects the container even if the exchange
  // key's certificate matches. The comparison is exact, so lowercase digits match nothing.
  const Case cases[] = {
      {"the same certificate in two containers, and another certificate",
       kBerndSerial,
       {{"qlsign-cx-a-bernd",
         {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
         true},
        {"qlsign-cx-b-anna",
         {ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
         false},
        {"qlsign-cx-c-bernd",
         {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
         true},
        {"qlsign-cx-d-keys-only", {SignatureKey("brixholt-both-bernd")}, false}}},
      {"exchange key only, no key-usage test",
       "05",
       {{"qlsign-cx-anna",
         {ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
         true}}},
      {"signature key without certificate, exchange key with it",
       "05",
       {{"qlsign-cx-anna",
         {SignatureKey("brixholt-sign-anna"),
          ExchangeKey("brixholt-xchg-anna", "pki/brixholt-xchg-anna.cer")},
         false}}},
      {"lowercase serial text",
       "1f2e3d4c5b6a79880102030405060708",
       {{"qlsign-cx-bernd",
         {SignatureKey("brixholt-both-bernd", "pki/brixholt-both-bernd.cer")},
         false}}},
      {"63-byte serial",
       SerialOfBytes(63),
       {{"qlsign-cx-63",
         {SignatureKey("brixholt-sign-anna", "containers/serial-63-bytes.cer")},
         true}}},
      // Its serial text does not fit the working buffer: never compared, neither whole nor cut.
      {"64-byte serial",
       SerialOfBytes(64),
       {{"qlsign-cx-64",
         {SignatureKey("brixholt-sign-anna", "containers/serial-64-bytes.cer")},
         false}}},
      {"64-byte serial cut to 127 characters",
       SerialOfBytes(64).substr(0, 127),
       {{"qlsign-cx-64",
         {SignatureKey("brixholt-sign-anna", "containers/serial-64-bytes.cer")},
         false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The containers of a case exist together before the single call, so the first case shows that
    // the scan goes on after a deletion and passes over containers that do not match.
    for (const Container& container : c.containers) Make(W(container.name), container.keys);
    const Wide serial = W(c.serial);
    // 1 is expected for cases that delete nothing too: the result says that the provider could be
    // opened, not that a serial was found.
    EXPECT_EQ(
        CSP_DellSignCart(CSP_CStringW_FromText(serial.c_str()), CSP_CStringW_FromText(kProvider)),
        1);
    for (const Container& container : c.containers) {
      EXPECT_EQ(ContainerExists(W(container.name)), !container.deleted) << container.name;
      // Removes what the call rightly kept, so that the next case starts without it; for the
      // deleted ones this does nothing.
      DeleteContainer(W(container.name));
    }
  }
}

TEST_F(DeleteBySerial, AProviderWithoutContainersIsOpened) {
  HCRYPTPROV ignored = 0;
  // The other tests delete their own containers, so after the default one is gone the provider
  // should be empty.
  CryptAcquireContextW(&ignored, nullptr, kProvider, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  if (!ContainerOrder().empty()) {
    // Leftovers are an error of these tests, except under Wine, where other programs share the
    // prefix and the test is skipped instead.
    ASSERT_TRUE(qlsign::test::RunningUnderWine()) << "a test left a container behind";
    GTEST_SKIP() << "the Wine prefix holds containers of other test programs";
  }
  EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_FromText(W(kBerndSerial).c_str()),
                             CSP_CStringW_FromText(kProvider)),
            1);
}

TEST_F(DeleteBySerial, AnUnknownProviderCannotBeOpened) {
  EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_FromText(W(kBerndSerial).c_str()),
                             CSP_CStringW_FromText(kUnknownProvider)),
            0);
}

// An export takes over one reference of each string it is handed, whether it succeeds or not. The
// four rounds cross both results with a caller that keeps a reference and one that does not.
TEST_F(DeleteBySerial, TheCallGivesUpTheReferencesItWasHanded) {
  // Both results: the provider opened (1) or not (0).
  for (const CSP_WCHAR* provider : {kProvider, kUnknownProvider}) {
    for (const bool callerKeepsCopies : {false, true}) {
      SCOPED_TRACE(callerKeepsCopies ? "count 2" : "count 1");
      // A fresh manager for each round, so the count of frees starts at 0.
      CountingManager manager{{&kCountingVtbl}};
      const CSP_CStringW serial = CountedString(manager, W(kBerndSerial));
      const CSP_CStringW providerName = CountedString(manager, Wide(provider));
      // Comparing pointers is enough, because the loop runs over these very two.
      const int32_t expected = provider == kProvider ? 1 : 0;
      if (callerKeepsCopies) {
        // Each string goes in with two references. The call drops one, so nothing is freed yet and
        // the count is 1 until the releases below.
        EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_Copy(serial), CSP_CStringW_Copy(providerName)),
                  expected);
        EXPECT_EQ(manager.frees, 0);
        EXPECT_EQ(CSP_CStringW_ReferenceCount(serial), 1);
        EXPECT_EQ(CSP_CStringW_ReferenceCount(providerName), 1);
        CSP_CStringW_Release(serial);
        CSP_CStringW_Release(providerName);
      } else {
        // The only references are handed over, so serial and providerName must not be used after
        // this line.
        EXPECT_EQ(CSP_DellSignCart(serial, providerName), expected);
      }
      // Two strings, two frees on either path: fewer would be a leak, more a double free.
      EXPECT_EQ(manager.frees, 2);
    }
  }
}

// PKCS #12 import into the software provider, which gives a container requested without a name
// the user's default container: that container is deleted before and after each test.
class PfxImport : public KeyContainers {
 protected:
  void SetUp() override { DeleteDefaultContainer(); }
  void TearDown() override {
    // The base class knows only names that went through Make, and an import's container never
    // does.
    DeleteDefaultContainer();
    KeyContainers::TearDown();
  }

  static void DeleteDefaultContainer() {
    HCRYPTPROV ignored = 0;
    // A null name with CRYPT_DELETEKEYSET means the user's default container.
    CryptAcquireContextW(&ignored, nullptr, kProvider, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  }

  static Wide Password() {
    const Bytes bytes = ReadFixture("pki/pfx-password.txt");
    // Every byte of the file becomes a character of the password, so a line break at its end would
    // belong to it.
    return Wide(bytes.begin(), bytes.end());
  }

  static int32_t Import(const Bytes& pfx, const CSP_WCHAR* password,
                        const CSP_WCHAR* providerName = kProvider) {
    // The string made here is handed over with its only reference, which the export gives up;
    // hence no release.
    return CSP_ImportEncryptionCart(pfx.data(), static_cast<int32_t>(pfx.size()), password,
                                    CSP_CStringW_FromText(providerName));
  }
};

// What the user's default container holds: its key (the signature key, else the exchange key),
// whether that key exports, and the certificate stored with it.
struct DefaultContainer {
  bool exists = false;
  bool exportable = false;
  Bytes certificate;
};

// Stops at the first step that fails and leaves the remaining fields at their defaults. A
// container without keys thus reports exists with an empty certificate.
DefaultContainer ReadDefaultContainer() {
  DefaultContainer found;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, kProvider, PROV_RSA_FULL, 0)) return found;
  const ScopedHCRYPTPROV owner(provider);
  found.exists = true;
  HCRYPTKEY key = 0;
  // Asks for the exchange key only when there is no signature key.
  if (!CryptGetUserKey(provider, AT_SIGNATURE, &key) &&
      !CryptGetUserKey(provider, AT_KEYEXCHANGE, &key)) {
    return found;
  }
  const ScopedHCRYPTKEY keyOwner(key);
  DWORD size = 0;
  // With a null buffer the call reports only the size, which is enough to learn whether the
  // provider lets the key out; no private key is read into the test.
  found.exportable = CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size) && size > 0;
  // The export call has written its own size here, which must not pass for the certificate's.
  size = 0;
  if (CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &size, 0) && size > 0) {
    found.certificate.resize(size);
    if (!CryptGetKeyParam(key, KP_CERTIFICATE, found.certificate.data(), &size, 0)) {
      found.certificate.clear();
    }
  }
  return found;
}

TEST_F(PfxImport, TheKeyMovesIntoANewContainerWithItsCertificate) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  for (const char* file : {"brixholt-both-bernd", "brixholt-both-bernd-legacy",
                           "brixholt-xchg-anna", "brixholt-sign-anna-legacy"}) {
    SCOPED_TRACE(file);
    // Without "-legacy", find returns npos and substr keeps the whole name; with it,
    // "brixholt-both-bernd-legacy" becomes "brixholt-both-bernd", whose certificate both files
    // share.
    const std::string holder = std::string(file).substr(0, std::string(file).find("-legacy"));
    ASSERT_EQ(Import(ReadFixture(std::string("pki/") + file + ".pfx"), Password().c_str()), 1);
    const DefaultContainer container = ReadDefaultContainer();
    EXPECT_TRUE(container.exists);
    EXPECT_TRUE(container.exportable);
    EXPECT_EQ(container.certificate, ReadFixture("pki/" + holder + ".cer"));
    // The next file would otherwise find the default container taken and fail.
    DeleteDefaultContainer();
  }
}

TEST_F(PfxImport, ImportedContainersAreFoundAndDeletedByTheOtherExports) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  ASSERT_EQ(Import(ReadFixture("pki/brixholt-both-bernd.pfx"), Password().c_str()), 1);
  EXPECT_EQ(LookUpSerial(kProvider, kBernd).Text(), W(kBerndSerial));
  EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_FromText(W(kBerndSerial).c_str()),
                             CSP_CStringW_FromText(kProvider)),
            1);
  // The container came from the import and not from Make, so this shows that the deletion reaches
  // it by its certificate alone.
  EXPECT_FALSE(ReadDefaultContainer().exists);
}

TEST_F(PfxImport, ASecondImportFindsTheDefaultContainerTaken) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  const Bytes pfx = ReadFixture("pki/brixholt-xchg-anna.pfx");
  ASSERT_EQ(Import(pfx, Password().c_str()), 1);
  EXPECT_EQ(Import(pfx, Password().c_str()), 0);
  // The refused import must not have disturbed the container of the first one.
  EXPECT_EQ(ReadDefaultContainer().certificate, ReadFixture("pki/brixholt-xchg-anna.cer"));
}

TEST_F(PfxImport, AFileThatCannotBeOpenedLeavesTheProviderAlone) {
  const Bytes pfx = ReadFixture("pki/brixholt-both-bernd.pfx");
  ASSERT_FALSE(pfx.empty());
  // The first 64 bytes only, so the file starts properly but ends too early.
  const Bytes garbage(pfx.begin(), pfx.begin() + 64);
  const Wide password = Password();
  const Wide wrong = TEXT_OF("Test-1235");
  struct Case {
    const char* label;
    const Bytes* file;
    // Kept apart from the file's size so that 0 and -1 can be passed together with good data.
    int32_t length;
    const CSP_WCHAR* password;
  };
  const Case cases[] = {
      {"wrong password", &pfx, static_cast<int32_t>(pfx.size()), wrong.c_str()},
      {"null password", &pfx, static_cast<int32_t>(pfx.size()), nullptr},
      {"zero length", &pfx, 0, password.c_str()},
      {"cut short", &garbage, static_cast<int32_t>(garbage.size()), password.c_str()},
      {"negative length", &pfx, -1, password.c_str()},
  };
  // Compared with the list after each case, so the test also holds when the provider has other
  // containers.
  const std::vector<Wide> before = ContainerOrder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Calls the export directly, because Import takes the length from the data and could not pass
    // these.
    EXPECT_EQ(CSP_ImportEncryptionCart(c.file->data(), c.length, c.password,
                                       CSP_CStringW_FromText(kProvider)),
              0);
    EXPECT_EQ(ContainerOrder(), before);
  }
}

// The certificates are taken in the file's order and the first one without a key ends the import.
// The software provider gives every container requested without a name the user's default one,
// so a second key pair of a file finds it taken.
TEST_F(PfxImport, TheFirstCertificateWithoutAKeyOrARefusedContainerEndsTheImport) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import drops the CA certificates of a file");
  struct Case {
    const char* file;
    int32_t result;
    const char* imported;  // the certificate the default container holds afterwards, or null
  };
  // The result is 1 once the first key pair is in, whatever ends the import afterwards: a CA
  // certificate in the first file, a refused second container in the last. It is 0 if the first
  // certificate already has no key.
  const Case cases[] = {
      {"pki/brixholt-sign-anna.pfx", 1, "pki/brixholt-sign-anna.cer"},  // the CA comes after
      {"pki/pfx-variants/ca-first.pfx", 0, nullptr},
      {"pki/pfx-variants/certificates-only.pfx", 0, nullptr},
      {"pki/pfx-variants/two-pairs.pfx", 1, "pki/brixholt-sign-anna.cer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A container left by the case before would refuse the import and spoil the result.
    DeleteDefaultContainer();
    EXPECT_EQ(Import(ReadFixture(c.file), Password().c_str()), c.result);
    const DefaultContainer container = ReadDefaultContainer();
    EXPECT_EQ(container.exists, c.imported != nullptr);
    if (c.imported != nullptr) {
      EXPECT_EQ(container.certificate, ReadFixture(c.imported));
    }
  }
  DeleteDefaultContainer();
}

// Files of other programs' defaults import with their key pair: GnuTLS's, and node-forge's (SHA-1
// MAC, the key under PBES2 with PBKDF2-HMAC-SHA-1 and AES-128). NSS writes the CA certificate
// before the signer's, and a first certificate without a key ends the import, as for ca-first.pfx.
TEST_F(PfxImport, FilesOfOtherProgramsImportAsTheirCertificateOrderSays) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  const struct {
    const char* file;
    int32_t result;
  } cases[] = {
      {"peers/certtool-anna.pfx", 1},
      {"peers/forge-anna.p12", 1},
      {"peers/nss-anna.p12", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DeleteDefaultContainer();
    EXPECT_EQ(Import(ReadFixture(c.file), Password().c_str()), c.result);
    const DefaultContainer container = ReadDefaultContainer();
    EXPECT_EQ(container.exists, c.result == 1);
    if (c.result == 1) {
      // The files that import carry the same signing certificate of Anna, so one fixture serves
      // for each.
      EXPECT_EQ(container.certificate, ReadFixture("pki/brixholt-sign-anna.cer"));
    }
  }
  DeleteDefaultContainer();
}

#ifndef _WIN32
// How many containers the provider has.
std::size_t ContainerCount(const CSP_WCHAR* providerName) {
  // Counts without looking at the names. A provider that cannot be opened counts as 0, so a check
  // for 0 alone does not prove that it was there.
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, providerName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return 0;
  }
  const ScopedHCRYPTPROV owner(provider);
  std::size_t count = 0;
  BYTE buffer[kNameBytes];
  DWORD size = sizeof buffer;
  for (DWORD flags = CRYPT_FIRST;
       CryptGetProvParam(provider, PP_ENUMCONTAINERS, buffer, &size, flags);
       flags = CRYPT_NEXT, size = sizeof buffer) {
    ++count;
  }
  return count;
}

// A provider that names each new container itself (a token of this platform) takes every key pair
// of a file, and the same file once more.
TEST_F(PfxImport, AProviderThatNamesItsContainersTakesEveryKeyPairEveryTime) {
  const CSP_WCHAR token[] = u"PFX Import Token";
  ASSERT_TRUE(QLSignAddTokenProvider(token, PROV_RSA_FULL, "0000", "00000000"))
      << std::hex << GetLastError();
  const Bytes pfx = ReadFixture("pki/pfx-variants/two-pairs.pfx");
  EXPECT_EQ(Import(pfx, Password().c_str(), token), 1);
  // Two key pairs give two containers; the second import adds two more instead of finding the
  // first ones taken, which makes 4.
  EXPECT_EQ(ContainerCount(token), 2u);
  EXPECT_EQ(Import(pfx, Password().c_str(), token), 1);
  EXPECT_EQ(ContainerCount(token), 4u);
}

// Processes that import into one provider at once each get containers of their own, whole: the
// file's certificate is found in every one of them afterwards.
TEST_F(PfxImport, ImportsFromSeveralProcessesAtOnceLoseNoContainer) {
  constexpr int kProcesses = 6;
  const CSP_WCHAR token[] = u"Concurrent Import Token";
  // Added before the fork, so that parent and children mean the same provider.
  ASSERT_TRUE(QLSignAddTokenProvider(token, PROV_RSA_FULL, "0000", "00000000"))
      << std::hex << GetLastError();
  const Bytes pfx = ReadFixture("pki/brixholt-both-bernd.pfx");
  const Wide password = Password();
  // On the stack, so that a child's _exit leaves no block of the parent's unreachable.
  std::array<pid_t, kProcesses> children{};
  // The children are started in one loop and waited for in the next; waiting here would run the
  // imports one after another.
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the parent's exit handlers and remaining tests. Its
    // status carries the result: 0 for an import that returned 1, else 1.
    if (child == 0) ::_exit(Import(pfx, password.c_str(), token) == 1 ? 0 : 1);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here too, as WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // One key pair in the file and six processes, so six containers; fewer would mean that two
  // processes chose the same one.
  EXPECT_EQ(ContainerCount(token), std::size_t{kProcesses});
  // Each container holds the certificate: deleting by its serial empties the provider.
  EXPECT_EQ(CSP_DellSignCart(CSP_CStringW_FromText(W(kBerndSerial).c_str()),
                             CSP_CStringW_FromText(token)),
            1);
  EXPECT_EQ(ContainerCount(token), 0u);
}
#endif

TEST_F(PfxImport, AnUnknownProviderGetsNothing) {
  EXPECT_EQ(
      Import(ReadFixture("pki/brixholt-both-bernd.pfx"), Password().c_str(), kUnknownProvider), 0);
}

TEST_F(PfxImport, AnEmptyProviderNameReachesThePlatform) {
  SKIP_WITHOUT_KEY_CERTIFICATES();
  const CSP_WCHAR* empty = TEXT_OF("");
  HCRYPTPROV probe = 0;
  // The platform is asked first what it makes of this name, and the export is expected to give the
  // same answer.
  const bool accepted =
      CryptAcquireContextW(&probe, nullptr, empty, PROV_RSA_FULL, CRYPT_NEWKEYSET) != FALSE;
  if (accepted) CryptReleaseContext(probe, 0);
  // The probe may have created the default container, which would make the import below fail.
  DeleteDefaultContainer();
  EXPECT_EQ(Import(ReadFixture("pki/brixholt-both-bernd.pfx"), Password().c_str(), empty),
            accepted ? 1 : 0);
}

TEST_F(PfxImport, TheCallGivesUpTheReferenceItWasHanded) {
  // Not a PKCS #12 file, so the import fails: the reference has to be given up on that path as
  // well. No container is involved, so the test runs under Wine.
  const Bytes garbage(16, 0x30);
  for (const bool callerKeepsCopy : {false, true}) {
    SCOPED_TRACE(callerKeepsCopy ? "count 2" : "count 1");
    CountingManager manager{{&kCountingVtbl}};
    const CSP_CStringW providerName = CountedString(manager, Wide(kProvider));
    // Either a second reference, with providerName still the caller's, or the only one, after
    // which providerName must not be used.
    const CSP_CStringW argument = callerKeepsCopy ? CSP_CStringW_Copy(providerName) : providerName;
    EXPECT_EQ(CSP_ImportEncryptionCart(garbage.data(), static_cast<int32_t>(garbage.size()),
                                       nullptr, argument),
              0);
    if (callerKeepsCopy) {
      EXPECT_EQ(manager.frees, 0);
      EXPECT_EQ(CSP_CStringW_ReferenceCount(providerName), 1);
      CSP_CStringW_Release(providerName);
    }
    // One string, so exactly one free, whoever drops the last reference.
    EXPECT_EQ(manager.frees, 1);
  }
}

}  // namespace
