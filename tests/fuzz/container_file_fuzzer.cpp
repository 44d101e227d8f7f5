// The platform's container file reader over file bytes, and what using a container then reads of
// each key: its blob (the key pair, or for a sealed key the public half) and its certificate; what
// was read must write back to a file that reads the same.
// Input: see checksummed_input.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "certificates/certificate_decoder.h"
#include "checksummed_input.h"
#include "containers/container_contents.h"
#include "containers/container_file_format.h"
#include "platform_reads.h"
#include "keys/rsa_key_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<BYTE> bytes = qlsign::fuzz::FileBytes(data, size);
  std::optional<cryptoapi::ContainerContents> contents =
      qlsign::fuzz::Tried([&] { return cryptoapi::DecodeContainerFile(bytes); });
  if (!contents) return 0;
  // What was read writes back to a file that reads the same: writing it once more gives the same
  // bytes.
  const cryptoapi::SecretBytes written = cryptoapi::EncodeContainerFile(*contents);
  const cryptoapi::SecretBytes again =
      cryptoapi::EncodeContainerFile(cryptoapi::DecodeContainerFile(written.span()));
  if (!std::ranges::equal(again.span(), written.span())) __builtin_trap();
  for (const cryptoapi::ContainerKey& key : contents->keys) {
    if (key.sealed) {
      qlsign::fuzz::Tried([&] { return cryptoapi::ReadRsaKeyBlobPublicKey(key.public_blob); });
    } else {
      qlsign::fuzz::Tried([&] { return cryptoapi::ReadRsaKeyBlob(key.private_blob.span()); });
    }
    if (!key.certificate.empty()) {
      qlsign::fuzz::Tried([&] {
        return std::make_unique<cryptoapi::DecodedCertificate>(
            cryptoapi::SharedBytes::Copy(key.certificate));
      });
    }
  }
  return 0;
}
