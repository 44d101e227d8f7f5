#include "selftest/self_test.h"

#include <array>
#include <cstddef>
#include <vector>

#include "discovery/certificate_lookups.h"
#include "discovery/issuer_selection.h"
#include "discovery/signing_certificate_list.h"
#include "selftest/entry_chain.h"
#include "selftest/entry_parse.h"
#include "selftest/list_buffer.h"
#include "signatures/bare_signing.h"
#include "signatures/pkcs7_signing.h"

namespace qlsign::selftest {
namespace {

// A wide text literal from ASCII, the same on both hosts' WCHAR.
template <std::size_t N>
struct WideLiteral {
  constexpr WideLiteral(const char (&ascii)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = static_cast<WCHAR>(ascii[i]);
  }
  WCHAR text[N]{};
};

constexpr WideLiteral kEmpty("");
constexpr WideLiteral kAny("*");
constexpr WideLiteral kBrixholt("Brixholt");
constexpr WideLiteral kOsmk("OSMK");
// Patterns and a serial text that nothing in the expected store matches.
constexpr WideLiteral kNoListed("23412341234dsasdfas234234");
constexpr WideLiteral kNoCounted("sadfjasfjsadlkfj2938472093478210394");
constexpr WideLiteral kNoSelected("asdfasdfsadf");
constexpr WideLiteral kNoSerial("123123");

constexpr std::array<BYTE, 10> kTestData = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

constexpr std::int32_t kTestDataLen = static_cast<std::int32_t>(kTestData.size());

constexpr std::int32_t kSerialChars = 128;
constexpr std::int32_t kSubjectChars = 512;
constexpr std::int32_t kCertificateSize = 8192;
constexpr std::int32_t kSignatureSize = 1024;
constexpr std::int32_t kMessageSize = 2048;

class SelfTest {
 public:
  SelfTest() : list_(MakeListBuffer()) {}
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  std::int32_t Run() {
    const int a = List(nullptr);                   // step 1
    Expect(List(kEmpty.text) == a);                // step 2
    const int b = List(kAny.text);                 // step 3
    const int c = List(kBrixholt.text);            // step 4
    const int d = List(kOsmk.text);                // step 5, D
    Expect(c + d == b);                            // step 5
    Expect(List(kNoListed.text) == 0);             // step 6
    Expect(Count(nullptr) == a);                   // step 7
    Expect(Count(kEmpty.text) == a);               // step 8
    Expect(Count(kAny.text) == a);                 // step 9
    Expect(Count(kBrixholt.text) == c);            // step 10
    Expect(Count(kOsmk.text) == d);                // step 11
    Expect(Count(kNoCounted.text) == 0);           // step 12
    if (List(kOsmk.text) > 0) {                    // step 13
      Expect(SubjectOfFirstEntry() > 0);           // step 14
      Expect(CertificateOfFirstEntry() > 0);       // step 15
      Expect(ExchangeCertificateOfSubject() > 0);  // step 16
    }
    Expect(SelectFirst(nullptr) != nullptr);           // step 17
    Expect(SelectFirst(kEmpty.text) != nullptr);       // step 18
    Expect(SelectFirst(kOsmk.text) != nullptr);        // step 19
    Expect(SelectFirst(kNoSelected.text) == nullptr);  // step 20
    Expect(SelectFirst(kBrixholt.text) != nullptr);    // step 21
    Expect(BareSign(kEmpty.text) <= 0);                // step 22
    Expect(BareSign(serial_.data()) >= 1);             // step 23
    // A message too large for its buffer is reported as its size + 1, so above the size given.
    Expect(SignMessage(serial_.data(), signature_) > kSignatureSize);  // step 24
    Expect(SignMessage(serial_.data(), message_) >= 1);                // step 25
    Expect(SignMessage(kEmpty.text, message_) <= 0);                   // step 26
    Expect(SignMessage(kNoSerial.text, message_) <= 0);                // step 27
    ReleaseChain(first_);
    return result_;
  }

 private:
  void Expect(bool held) noexcept {
    if (!held) result_ = 0;
  }

  // The list of `pattern` read back into the chain: its number of entries. The buffer starts
  // empty, so emptying it before the first list call as before the others changes nothing.
  int List(const WCHAR* pattern) {
    list_[0] = 0;
    discovery::GetMyCertList(pattern, list_.data());
    return ParseEntries(list_.data(), first_);
  }

  static std::int32_t Count(const WCHAR* pattern) {
    return discovery::GetCertCountForIssuerFromMy(pattern);
  }

  std::int32_t SubjectOfFirstEntry() {
    return discovery::GetUserCertSubject(first_.serial.c_str(), subject_.data(), kSubjectChars);
  }

  std::int32_t CertificateOfFirstEntry() {
    return discovery::GetUserCertBySerialNum(first_.serial.c_str(), certificate_.data(),
                                             kCertificateSize);
  }

  std::int32_t ExchangeCertificateOfSubject() {
    return discovery::GetUserExchangeCertBySubject(subject_.data(), certificate_.data(),
                                                   kCertificateSize);
  }

  // A selection that finds nothing leaves the serial buffer as it was.
  const WCHAR* SelectFirst(const WCHAR* pattern) {
    return discovery::SelectFirstCertForIssuer(pattern, serial_.data(), kSerialChars);
  }

  std::int32_t BareSign(const WCHAR* serial) {
    return signatures::BareSignData(serial, kTestData.data(), kTestDataLen, signature_.data(),
                                    kSignatureSize);
  }

  static std::int32_t SignMessage(const WCHAR* serial, std::vector<BYTE>& out) {
    return signatures::SignPKCS7ForSerialNum(serial, kTestData.data(), kTestDataLen, out.data(),
                                             static_cast<std::int32_t>(out.size()));
  }

  std::int32_t result_ = 1;
  EntryNode first_;
  std::vector<WCHAR> list_;
  std::array<WCHAR, kSerialChars> serial_{};
  std::array<WCHAR, kSubjectChars> subject_{};
  std::vector<BYTE> certificate_ = std::vector<BYTE>(kCertificateSize);
  std::vector<BYTE> signature_ = std::vector<BYTE>(kSignatureSize);
  std::vector<BYTE> message_ = std::vector<BYTE>(kMessageSize);
};

}  // namespace

std::int32_t Tester() {
  SelfTest test;
  return test.Run();
}

}  // namespace qlsign::selftest
