// The platform's store file reader over file bytes, and what opening a store then reads of each
// certificate: its key provider property and its DER; what was read must write back to a file that
// reads the same. Input: see checksummed_input.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "certificates/certificate_decoder.h"
#include "checksummed_input.h"
#include "certificates/key_provider_info.h"
#include "platform_reads.h"
#include "stores/store_contents.h"
#include "stores/store_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<BYTE>>(qlsign::fuzz::FileBytes(data, size));
  std::optional<cryptoapi::StoreContents> contents =
      qlsign::fuzz::Tried([&] { return cryptoapi::DecodeStoreFile(bytes); });
  if (!contents) return 0;
  // What was read writes back to a file that reads the same: writing it once more gives the same
  // bytes after the header (whose file id is new with every file written whole).
  const auto written =
      std::make_shared<const std::vector<BYTE>>(cryptoapi::EncodeStoreFile(*contents));
  const std::vector<BYTE> again = cryptoapi::EncodeStoreFile(cryptoapi::DecodeStoreFile(written));
  if (!std::equal(again.begin() + cryptoapi::kStoreHeaderSize, again.end(),
                  written->begin() + cryptoapi::kStoreHeaderSize, written->end())) {
    __builtin_trap();
  }
  for (cryptoapi::StoredCertificate& certificate : contents->certificates) {
    if (const auto found = certificate.properties.find(CERT_KEY_PROV_INFO_PROP_ID);
        found != certificate.properties.end()) {
      qlsign::fuzz::Tried([&] { return cryptoapi::KeyProviderInfo::Decode(found->second); });
    }
    qlsign::fuzz::Tried(
        [&] { return std::make_unique<cryptoapi::DecodedCertificate>(certificate.der); });
  }
  return 0;
}
