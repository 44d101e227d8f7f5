#include "primitives/signature_pin.h"

#include <array>
#include <cstddef>
#include <optional>

#include "discovery/personal_store_on_provider.h"
#include "discovery/serial_match.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/wiped_buffer.h"

namespace qlsign::primitives {
namespace {

using platform::WipedBuffer;

constexpr std::int32_t kRefused = 0;
constexpr std::int32_t kAccepted = 1;

// Serial numbers of up to 255 bytes have a text that fits, with its terminator; a longer one's
// text matches nothing.
constexpr std::size_t kSerialTextChars = 512;

// The certificate's CRYPT_KEY_PROV_INFO record: its size, then its bytes. Nothing when the
// certificate has none (no key container) or the memory cannot be had. Wiped when it goes: it
// names where the key lives.
[[nodiscard]] std::optional<WipedBuffer> ReadKeyProviderInfo(PCCERT_CONTEXT certificate) noexcept {
  DWORD size = 0;
  if (CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) !=
          TRUE ||
      size < sizeof(CRYPT_KEY_PROV_INFO)) {
    return std::nullopt;
  }
  WipedBuffer record(size);
  if (!record || CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID,
                                                   record.data(), &size) != TRUE) {
    return std::nullopt;
  }
  return record;
}

// CRYPT_SILENT alone, not the record's flags: the provider must not show any user interface.
[[nodiscard]] platform::ScopedHCRYPTPROV AcquireKeyContainer(
    const CRYPT_KEY_PROV_INFO& info) noexcept {
  HCRYPTPROV provider = 0;
  if (CryptAcquireContextW(&provider, info.pwszContainerName, info.pwszProvName, info.dwProvType,
                           CRYPT_SILENT) != TRUE) {
    return {};
  }
  return platform::ScopedHCRYPTPROV(provider);
}

// `pin` in the system ANSI code page with its terminator, converted without flags, so characters
// the code page lacks become its default character. Nothing when the conversion or the memory
// fails.
[[nodiscard]] std::optional<WipedBuffer> NarrowPin(const WCHAR* pin) noexcept {
  const int size = WideCharToMultiByte(CP_ACP, 0, pin, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  WipedBuffer narrow(static_cast<std::size_t>(size));
  if (!narrow || WideCharToMultiByte(CP_ACP, 0, pin, -1, reinterpret_cast<char*>(narrow.data()),
                                     size, nullptr, nullptr) != size) {
    return std::nullopt;
  }
  return narrow;
}

}  // namespace

std::int32_t VerifyCertPin(const WCHAR* serial, const WCHAR* pin) {
  if (serial == nullptr) return kRefused;

  // Declared in reverse order of release: the narrow PIN, the property buffer, the certificate
  // and the store, the key container's provider, then the store's provider.
  // The store is opened on a verification context when one can be had, and without one otherwise.
  const platform::ScopedHCRYPTPROV storeProvider =
      discovery::AcquireDefaultProvider(CRYPT_VERIFYCONTEXT);
  platform::ScopedHCRYPTPROV keyContainer;
  const platform::ScopedForceClosedHCERTSTORE store =
      discovery::OpenPersonalStore(storeProvider.get());
  if (!store) return kRefused;
  platform::CertificateWalk walk(store.get(), platform::CertificateWalk::Step::kEnumerate);
  std::array<WCHAR, kSerialTextChars> serialText;
  if (!discovery::WalkToSerialText(walk, serial, serialText)) return kRefused;

  const std::optional<WipedBuffer> record = ReadKeyProviderInfo(walk.current());
  if (!record) return kRefused;
  // The platform wrote the record into the buffer, its texts behind it.
  const auto& info = *reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(record->data());
  keyContainer = AcquireKeyContainer(info);
  if (!keyContainer) return kRefused;

  // A null PIN reaches the provider as a null PIN.
  const std::optional<WipedBuffer> narrowPin =
      pin != nullptr ? NarrowPin(pin) : std::optional<WipedBuffer>();
  if (pin != nullptr && !narrowPin) return kRefused;
  const BYTE* narrow = narrowPin ? narrowPin->data() : nullptr;
  // The record's flags go with the PIN, as they stand.
  return CryptSetProvParam(keyContainer.get(), PP_SIGNATURE_PIN, narrow, info.dwFlags) == TRUE
             ? kAccepted
             : kRefused;
}

}  // namespace qlsign::primitives
