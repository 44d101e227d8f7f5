// Wide strings from ASCII, and certificate records built by hand, for the text-form tests.
#ifndef QLSIGN_TESTS_TEXT_TEXT_TEST_SUPPORT_H
#define QLSIGN_TESTS_TEXT_TEXT_TEST_SUPPORT_H

#include <string_view>
#include <vector>

#include "text/wide_text.h"

namespace qlsign::test {

inline text::WideString Wide(std::string_view ascii) {
  return text::WideString(ascii.begin(), ascii.end());
}

// A certificate context that carries only a serial number, held least significant byte first.
class SerialOnlyCertificate {
 public:
  explicit SerialOnlyCertificate(std::vector<BYTE> heldBytes) : held_(std::move(heldBytes)) {
    info_.SerialNumber.cbData = static_cast<DWORD>(held_.size());
    info_.SerialNumber.pbData = held_.data();
    context_.pCertInfo = &info_;
  }
  SerialOnlyCertificate(const SerialOnlyCertificate&) = delete;
  SerialOnlyCertificate& operator=(const SerialOnlyCertificate&) = delete;

  [[nodiscard]] PCCERT_CONTEXT get() const noexcept { return &context_; }

 private:
  std::vector<BYTE> held_;
  CERT_INFO info_{};
  CERT_CONTEXT context_{};
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_TEXT_TEXT_TEST_SUPPORT_H
