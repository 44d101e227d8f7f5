/*
 * Builds the import record for a raw key, field by field at fixed offsets.
 */
#include "primitives/plaintext_key_blob.h"

#include <cstring>

#include "platform/secure_wipe.h"

namespace qlsign::primitives {
namespace {

void PutLittleEndian32(BYTE* out, std::uint32_t value) noexcept {
  // Lowest byte first on any host: 0x660E becomes 0E 66 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

PlaintextKeyBlob::PlaintextKeyBlob(const CipherParameters& parameters,
                                   const std::uint8_t* key) noexcept {
  bytes_[0] = PLAINTEXTKEYBLOB;
  bytes_[1] = CUR_BLOB_VERSION;
  // Bytes 2 and 3, reserved, keep their initial zeros.
  PutLittleEndian32(&bytes_[4], parameters.algorithmId);
  PutLittleEndian32(&bytes_[8], parameters.keyLength);
  if (parameters.keyLength != 0) std::memcpy(&bytes_[kKeyBlobHeadSize], key, parameters.keyLength);
  // Offset 20 for DES and 28 for AES-128, inside the 44 bytes.
  bytes_[kKeyBlobHeadSize + parameters.keyLength] = 0;
}

PlaintextKeyBlob::~PlaintextKeyBlob() {
  platform::SecureWipe(bytes_.data(), bytes_.size());
}

}  // namespace qlsign::primitives
