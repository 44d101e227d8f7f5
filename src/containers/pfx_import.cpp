#include "containers/pfx_import.h"

#include <optional>

#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/wiped_buffer.h"

namespace qlsign::containers {
namespace {

using platform::CertificateWalk;
using platform::ScopedCertificateKeyProvider;
using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;
using platform::WipedBuffer;

[[nodiscard]] bool AcquireSourceKey(PCCERT_CONTEXT certificate,
                                    ScopedCertificateKeyProvider& provider, ScopedHCRYPTKEY& key) {
  HCRYPTPROV handle = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  if (CryptAcquireCertificatePrivateKey(certificate, 0, nullptr, &handle, &keySpec, &callerFree) !=
      TRUE) {
    return false;
  }
  provider.Take(handle, keySpec, callerFree);
  HCRYPTKEY userKey = 0;
  if (CryptGetUserKey(provider.get(), provider.keySpec(), &userKey) != TRUE) return false;
  key.reset(userKey);
  return true;
}

// An unencrypted PRIVATEKEYBLOB in a buffer of the size the platform reports, wiped before it is
// freed, as it holds the private key.
struct KeyBlob {
  std::optional<WipedBuffer> buffer;
  DWORD size = 0;  // what the export wrote
};

[[nodiscard]] bool ExportPrivateKeyBlob(HCRYPTKEY key, KeyBlob& blob) {
  DWORD size = 0;
  if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size) != TRUE || size == 0) return false;
  blob.buffer.emplace(size);
  // A buffer that cannot be allocated ends the import like any failed step.
  if (!*blob.buffer) return false;
  if (CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob.buffer->data(), &size) != TRUE) return false;
  blob.size = size;
  return true;
}

// A new container requested without a name: the provider names it.
[[nodiscard]] bool CreateTargetContainer(const WCHAR* providerName, ScopedHCRYPTPROV& target) {
  HCRYPTPROV handle = 0;
  if (CryptAcquireContextW(&handle, nullptr, providerName, PROV_RSA_FULL, CRYPT_NEWKEYSET) !=
      TRUE) {
    return false;
  }
  target.reset(handle);
  return true;
}

[[nodiscard]] bool ImportWithCertificate(HCRYPTPROV target, const KeyBlob& blob,
                                         PCCERT_CONTEXT certificate, ScopedHCRYPTKEY& key) {
  HCRYPTKEY imported = 0;
  if (CryptImportKey(target, blob.buffer->data(), blob.size, 0, CRYPT_EXPORTABLE, &imported) !=
      TRUE) {
    return false;
  }
  key.reset(imported);
  return CryptSetKeyParam(key.get(), KP_CERTIFICATE, certificate->pbCertEncoded, 0) == TRUE;
}

// The seven steps for one certificate; false at the first that fails. Whatever was obtained is
// released on the way out, keys before the contexts they belong to.
[[nodiscard]] bool ImportOne(PCCERT_CONTEXT certificate, const WCHAR* providerName) {
  // Declared in reverse order of release.
  ScopedCertificateKeyProvider sourceProvider;
  KeyBlob blob;
  ScopedHCRYPTKEY sourceKey;
  ScopedHCRYPTPROV targetProvider;
  ScopedHCRYPTKEY targetKey;
  return AcquireSourceKey(certificate, sourceProvider, sourceKey) &&
         ExportPrivateKeyBlob(sourceKey.get(), blob) &&
         CreateTargetContainer(providerName, targetProvider) &&
         ImportWithCertificate(targetProvider.get(), blob, certificate, targetKey);
}

}  // namespace

BOOL ImportEncryptionCart(const std::uint8_t* pfx, std::int32_t pfxLen, const WCHAR* password,
                          const WCHAR* providerName) {
  // A negative length would hand the platform a length far beyond the caller's bytes.
  if (pfxLen < 0) return FALSE;
  // A file that a length promises but no pointer holds is refused before the platform reads it.
  if (pfx == nullptr && pfxLen > 0) return FALSE;
  CRYPT_DATA_BLOB file{static_cast<DWORD>(pfxLen), const_cast<BYTE*>(pfx)};

  // Declared in reverse order of release: the current certificate goes before the store.
  const platform::ScopedHCERTSTORE store(PFXImportCertStore(&file, password, CRYPT_EXPORTABLE));
  if (!store) return FALSE;
  BOOL imported = FALSE;
  CertificateWalk walk(store.get(), CertificateWalk::Step::kFindAny);
  while (walk.Next()) {
    if (!ImportOne(walk.current(), providerName)) break;
    imported = TRUE;
  }
  return imported;
}

}  // namespace qlsign::containers
