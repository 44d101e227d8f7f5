// PFXImportCertStore: a PKCS #12 file as a memory store whose certificates come in the file's
// order, each certificate with a key carrying CERT_KEY_PROV_INFO_PROP_ID, which names a temporary
// container of the software provider (PROV_RSA_FULL) holding the key as its AT_KEYEXCHANGE key,
// as the platform's import gives every key. The containers live in memory only and go with the
// store and its last certificate context, provider context and key.
#include <memory>
#include <span>
#include <vector>

#include "stores/certificate_store.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "certificates/key_provider_info.h"
#include "pkcs12/pkcs12_file.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "keys/rsa_key_blob.h"
#include "keys/secret_bytes.h"
#include "containers/temporary_containers.h"

namespace cryptoapi {

namespace {

// CRYPT_USER_KEYSET asks for the user's key sets, which are the only ones here. Machine key sets,
// user-protected keys (a prompt on every use) and keys that are not kept are not served.
constexpr DWORD kServedImportFlags = CRYPT_EXPORTABLE | CRYPT_USER_KEYSET;

SecretBytes PrivateKeyBlobOf(const EVP_PKEY* key) {
  SecretBytes blob(RsaPrivateKeyBlobSize(RsaKeyBlobBits(key)));
  WriteRsaPrivateKeyBlob(key, CALG_RSA_KEYX, blob.span());
  return blob;
}

// Puts `key` into a new temporary container; the key provider info that names it.
KeyProviderInfo KeepInTemporaryContainer(const TemporaryContainers& containers, const EVP_PKEY* key,
                                         bool exportable) {
  SecretBytes blob = PrivateKeyBlobOf(key);
  const std::u16string name = containers.CreateUnique();
  containers.Update(name, [&](ContainerContents& contents) {
    ContainerKey& stored = contents.keys.emplace_back();
    stored.spec = AT_KEYEXCHANGE;
    stored.exportable = exportable;
    stored.private_blob = std::move(blob);
  });
  KeyProviderInfo info;
  info.container = name;
  info.provider = QLSIGN_SOFTWARE_PROV;
  info.provider_type = PROV_RSA_FULL;
  info.key_spec = AT_KEYEXCHANGE;
  return info;
}

std::shared_ptr<CertificateStore> ImportPfx(std::span<const BYTE> file, LPCWSTR password,
                                            DWORD flags) {
  Require((flags & ~kServedImportFlags) == 0, E_INVALIDARG);
  const std::vector<Pkcs12Certificate> certificates = ReadPkcs12(file, password);
  auto containers = std::make_shared<TemporaryContainers>();
  auto store = std::make_shared<CertificateStore>();
  store->KeepKeyContainers(containers);
  for (const Pkcs12Certificate& certificate : certificates) {
    PropertyMap properties;
    if (certificate.key != nullptr) {
      properties[CERT_KEY_PROV_INFO_PROP_ID] =
          KeepInTemporaryContainer(*containers, certificate.key.get(),
                                   (flags & CRYPT_EXPORTABLE) != 0)
              .Encode();
    }
    // A certificate the file holds twice is one member, with the key of either copy.
    (void)store->Add(certificate.certificate, std::move(properties), CERT_STORE_ADD_USE_EXISTING);
  }
  return store;
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API HCERTSTORE WINAPI PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword,
                                                   DWORD dwFlags) {
  HCERTSTORE imported = nullptr;
  RunEntryPoint([&] {
    Require(pPFX != nullptr && (pPFX->pbData != nullptr || pPFX->cbData == 0),
            ERROR_INVALID_PARAMETER);
    const std::shared_ptr<CertificateStore> store =
        ImportPfx(std::span<const BYTE>(pPFX->pbData, pPFX->cbData), szPassword, dwFlags);
    const auto handle = reinterpret_cast<HCERTSTORE>(AddHandle(store));
    store->set_handle(handle);
    imported = handle;
  });
  return imported;
}

}  // extern "C"
