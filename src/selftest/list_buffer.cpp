#include "selftest/list_buffer.h"

#include <algorithm>

#include "discovery/personal_store_on_provider.h"
#include "platform/certificate_walk.h"

namespace qlsign::selftest {
namespace {

// The longest entry the list forms: a common name text is formed in 260 characters (259 and the
// terminator), "||", a serial text that must fit 128 characters with its terminator (an even 126
// at most), and the "&&&" before the next entry: 259 + 2 + 126 + 3.
constexpr std::size_t kLongestEntryChars = 390;
constexpr std::size_t kLeastListChars = 8192;

}  // namespace

std::size_t ListBufferChars(std::size_t certificates) noexcept {
  return std::max(kLongestEntryChars * certificates + 1, kLeastListChars);
}

std::size_t PersonalStoreCertificates() noexcept {
  const platform::ScopedForceClosedHCERTSTORE store = discovery::OpenPersonalStore(0);
  if (!store) return 0;
  std::size_t certificates = 0;
  platform::CertificateWalk walk(store.get(), platform::CertificateWalk::Step::kEnumerate);
  while (walk.Next()) ++certificates;
  return certificates;
}

std::vector<WCHAR> MakeListBuffer() {
  return std::vector<WCHAR>(ListBufferChars(PersonalStoreCertificates()), WCHAR{0});
}

}  // namespace qlsign::selftest
