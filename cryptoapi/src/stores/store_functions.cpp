// CertOpenStore, CertOpenSystemStoreW, CertCloseStore, CertEnumCertificatesInStore,
// CertFindCertificateInStore, CertAddEncodedCertificateToStore, CertAddCertificateContextToStore
// and CertDeleteCertificateFromStore, and the administration's additions of many certificates.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stores/certificate_store.h"
#include "certificates/context_registry.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/administration.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "pkcs11/token_certificates.h"
#include "stores/indexed_addition.h"
#include "stores/store_file.h"

namespace cryptoapi {

namespace {

// Store providers named by text instead of their small number.
constexpr char kMemoryProviderName[] = "Memory";
constexpr char kSystemProviderName[] = "System";
// Numbered providers are below 0x10000, as the platform tells them from named ones.
constexpr ULONG_PTR kLargestProviderNumber = 0xFFFF;

bool IsProvider(LPCSTR provider, LPCSTR number, const char* name) {
  if (provider == number) return true;
  const bool named = reinterpret_cast<ULONG_PTR>(provider) > kLargestProviderNumber;
  return named && std::strcmp(provider, name) == 0;
}

// System store names are case-insensitive: one file per name whatever the case.
std::u16string FoldedStoreName(LPCWSTR name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return folded;
}

std::shared_ptr<CertificateStore> OpenSystemStore(DWORD flags, LPCWSTR name) {
  Require((flags & CERT_SYSTEM_STORE_LOCATION_MASK) == CERT_SYSTEM_STORE_CURRENT_USER,
          E_INVALIDARG);
  Require(name != nullptr && name[0] != u'\0', E_INVALIDARG);
  const std::u16string folded = FoldedStoreName(name);
  auto store = std::make_shared<CertificateStore>(StoreFile(folded),
                                                  (flags & CERT_STORE_READONLY_FLAG) != 0);
  // The certificates of the tokens present are personal certificates while they are present, as
  // the platform's certificate propagation shows a card's.
  if (folded == u"MY") {
    store->ShowBesideWhenRead([] { return TokenCertificates(CertificateStore::kFirstBesideId); });
  }
  return store;
}

HCERTSTORE AsStoreHandle(ULONG_PTR value) noexcept {
  return reinterpret_cast<HCERTSTORE>(value);
}

ULONG_PTR AsHandleValue(HCERTSTORE store) noexcept {
  return reinterpret_cast<ULONG_PTR>(store);
}

HCERTSTORE RegisterStore(const std::shared_ptr<CertificateStore>& store) {
  const HCERTSTORE handle = AsStoreHandle(AddHandle(store));
  store->set_handle(handle);
  return handle;
}

// The store behind a live handle; E_INVALIDARG otherwise, as the platform reports bad stores.
std::shared_ptr<CertificateStore> LookUpStore(HCERTSTORE handle) {
  std::shared_ptr<HandleObject> object =
      ProcessHandles().Find(AsHandleValue(handle), HandleKind::kStore);
  Require(object != nullptr, E_INVALIDARG);
  return std::static_pointer_cast<CertificateStore>(std::move(object));
}

// The context after `previous` in `handle`'s store order; `previous` is released in any case.
PCCERT_CONTEXT NextInStore(HCERTSTORE handle, PCCERT_CONTEXT previous) {
  const std::shared_ptr<CertificateContext> released =
      previous != nullptr ? ContextRegistry::Instance().ReleaseForLastLook(previous) : nullptr;
  Require(previous == nullptr || released != nullptr, E_INVALIDARG);
  const std::shared_ptr<CertificateStore> store = LookUpStore(handle);
  std::uint64_t after = 0;
  if (released != nullptr) {
    Require(&released->store() == store.get(), E_INVALIDARG);
    after = released->id();
  }
  std::optional<CertificateStore::Member> next = store->Next(after);
  Require(next.has_value(), CRYPT_E_NOT_FOUND);
  return NewContext(store, std::move(*next));
}

struct ContextReleaser {
  void operator()(PCCERT_CONTEXT context) const noexcept {
    ContextRegistry::Instance().Release(context);
  }
};

using OwnedContexts = std::vector<std::unique_ptr<const CERT_CONTEXT, ContextReleaser>>;

void AddToStore(HCERTSTORE handle, std::shared_ptr<const DecodedCertificate> certificate,
                PropertyMap properties, DWORD disposition, PCCERT_CONTEXT* out) {
  const std::shared_ptr<CertificateStore> store = LookUpStore(handle);
  Require(IsKnownDisposition(disposition), E_INVALIDARG);
  CertificateStore::Member member =
      store->Add(std::move(certificate), std::move(properties), disposition);
  if (out != nullptr) *out = NewContext(store, std::move(member));
}

// The certificates `count` DER encodings name, each checked to be one; E_INVALIDARG for a null
// encoding that claims bytes.
std::vector<std::shared_ptr<const DecodedCertificate>> DecodeAll(DWORD count,
                                                                 const BYTE* const* encoded,
                                                                 const DWORD* sizes) {
  std::vector<std::shared_ptr<const DecodedCertificate>> certificates;
  for (DWORD i = 0; i < count; ++i) {
    Require(encoded[i] != nullptr || sizes[i] == 0, E_INVALIDARG);
    certificates.push_back(std::make_shared<const DecodedCertificate>(
        SharedBytes::Copy(std::span<const BYTE>(encoded[i], sizes[i]))));
  }
  return certificates;
}

// Adds to the system store `name` through its index, or, where that path does not serve, through
// the store opened as CertOpenStore opens it.
void AppendToSystemStore(LPCWSTR name,
                         const std::vector<std::shared_ptr<const DecodedCertificate>>& certificates,
                         DWORD disposition) {
  Require(name != nullptr && name[0] != u'\0', E_INVALIDARG);
  std::vector<SharedBytes> ders;
  std::vector<Thumbprint> sha1s;
  for (const auto& certificate : certificates) {
    ders.push_back(certificate->shared_der());
    sha1s.push_back(Sha1Of(certificate->der()));
  }
  if (AppendThroughIndex(StoreFile(FoldedStoreName(name)), ders, sha1s, disposition)) return;
  const std::shared_ptr<CertificateStore> store =
      OpenSystemStore(CERT_SYSTEM_STORE_CURRENT_USER, name);
  static_cast<void>(store->AddAll(certificates, disposition, sha1s));
}

// Hands out `contexts` in `out`, all made before any is handed out, so that a failure while
// making them left the caller none.
void HandOut(OwnedContexts contexts, PCCERT_CONTEXT* out) noexcept {
  for (std::size_t i = 0; i < contexts.size(); ++i) out[i] = contexts[i].release();
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                              HCRYPTPROV hCryptProv, DWORD dwFlags,
                                              const void* pvPara) {
  // The encoding type and provider matter only to stores that decode on their own; ours hold
  // certificates, which say their encoding themselves.
  (void)dwEncodingType;
  (void)hCryptProv;
  HCERTSTORE opened = nullptr;
  RunEntryPoint([&] {
    std::shared_ptr<CertificateStore> store;
    if (IsProvider(lpszStoreProvider, CERT_STORE_PROV_MEMORY, kMemoryProviderName)) {
      store = std::make_shared<CertificateStore>();
    } else if (IsProvider(lpszStoreProvider, CERT_STORE_PROV_SYSTEM_W, kSystemProviderName)) {
      store = OpenSystemStore(dwFlags, static_cast<LPCWSTR>(pvPara));
    } else {
      // No such store provider, as the platform reports a provider it cannot load.
      throw PlatformError(ERROR_FILE_NOT_FOUND);
    }
    opened = RegisterStore(store);
  });
  return opened;
}

CRYPTOAPI_API HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV hProv,
                                                     LPCWSTR szSubsystemProtocol) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, hProv, CERT_SYSTEM_STORE_CURRENT_USER,
                       szSubsystemProtocol);
}

CRYPTOAPI_API BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
  if (hCertStore == nullptr) return TRUE;
  return RunEntryPoint([&] {
    const std::shared_ptr<HandleObject> object =
        ProcessHandles().Remove(AsHandleValue(hCertStore), HandleKind::kStore);
    Require(object != nullptr, E_INVALIDARG);
    const auto& store = static_cast<const CertificateStore&>(*object);
    if ((dwFlags & CERT_CLOSE_STORE_FORCE_FLAG) != 0) {
      ContextRegistry::Instance().ReleaseAllOf(store);
    } else if ((dwFlags & CERT_CLOSE_STORE_CHECK_FLAG) != 0) {
      // Closed all the same; the contexts keep the store until they are freed.
      Require(ContextRegistry::Instance().CountOf(store) == 0, CRYPT_E_PENDING_CLOSE);
    }
  });
}

CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                                PCCERT_CONTEXT pPrevCertContext) {
  PCCERT_CONTEXT next = nullptr;
  RunEntryPoint([&] { next = NextInStore(hCertStore, pPrevCertContext); });
  return next;
}

CRYPTOAPI_API PCCERT_CONTEXT WINAPI CertFindCertificateInStore(HCERTSTORE hCertStore,
                                                               DWORD dwCertEncodingType,
                                                               DWORD dwFindFlags, DWORD dwFindType,
                                                               const void* pvFindPara,
                                                               PCCERT_CONTEXT pPrevCertContext) {
  // CERT_FIND_ANY looks at neither the encoding type, the flags nor the parameter.
  (void)dwCertEncodingType;
  (void)dwFindFlags;
  (void)pvFindPara;
  PCCERT_CONTEXT found = nullptr;
  RunEntryPoint([&] {
    if (dwFindType != CERT_FIND_ANY) {
      const ReleaseOnExit release(pPrevCertContext);
      throw PlatformError(E_INVALIDARG);
    }
    found = NextInStore(hCertStore, pPrevCertContext);
  });
  return found;
}

CRYPTOAPI_API BOOL WINAPI CertAddEncodedCertificateToStore(
    HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded, DWORD cbCertEncoded,
    DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext) {
  return RunEntryPoint([&] {
    Require((dwCertEncodingType & X509_ASN_ENCODING) != 0, E_INVALIDARG);
    Require(pbCertEncoded != nullptr || cbCertEncoded == 0, E_INVALIDARG);
    auto certificate = std::make_shared<const DecodedCertificate>(
        SharedBytes::Copy(std::span<const BYTE>(pbCertEncoded, cbCertEncoded)));
    AddToStore(hCertStore, std::move(certificate), PropertyMap{}, dwAddDisposition, ppCertContext);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignAddEncodedCertificatesToStore(
    HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD cCertificates,
    const BYTE* const* rgpbCertEncoded, const DWORD* rgcbCertEncoded, DWORD dwAddDisposition,
    PCCERT_CONTEXT* rgpCertContext) {
  return RunEntryPoint([&] {
    Require((dwCertEncodingType & X509_ASN_ENCODING) != 0, E_INVALIDARG);
    Require(cCertificates == 0 || (rgpbCertEncoded != nullptr && rgcbCertEncoded != nullptr),
            E_INVALIDARG);
    const std::shared_ptr<CertificateStore> store = LookUpStore(hCertStore);
    Require(IsKnownDisposition(dwAddDisposition), E_INVALIDARG);
    std::vector<CertificateStore::Member> members =
        store->AddAll(DecodeAll(cCertificates, rgpbCertEncoded, rgcbCertEncoded), dwAddDisposition);
    if (rgpCertContext == nullptr) return;
    OwnedContexts contexts;
    for (CertificateStore::Member& member : members) {
      contexts.emplace_back(NewContext(store, std::move(member)));
    }
    HandOut(std::move(contexts), rgpCertContext);
  });
}

CRYPTOAPI_API BOOL WINAPI QLSignAppendEncodedCertificatesToSystemStore(
    LPCWSTR szStoreName, DWORD dwCertEncodingType, DWORD cCertificates,
    const BYTE* const* rgpbCertEncoded, const DWORD* rgcbCertEncoded, DWORD dwAddDisposition,
    PCCERT_CONTEXT* rgpCertContext) {
  return RunEntryPoint([&] {
    Require((dwCertEncodingType & X509_ASN_ENCODING) != 0, E_INVALIDARG);
    Require(cCertificates == 0 || (rgpbCertEncoded != nullptr && rgcbCertEncoded != nullptr),
            E_INVALIDARG);
    Require(IsKnownDisposition(dwAddDisposition), E_INVALIDARG);
    std::vector<std::shared_ptr<const DecodedCertificate>> certificates =
        DecodeAll(cCertificates, rgpbCertEncoded, rgcbCertEncoded);
    AppendToSystemStore(szStoreName, certificates, dwAddDisposition);
    if (rgpCertContext == nullptr) return;
    OwnedContexts contexts;
    for (std::shared_ptr<const DecodedCertificate>& certificate : certificates) {
      contexts.emplace_back(NewStandaloneContext(std::move(certificate)));
    }
    HandOut(std::move(contexts), rgpCertContext);
  });
}

CRYPTOAPI_API BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore,
                                                           PCCERT_CONTEXT pCertContext,
                                                           DWORD dwAddDisposition,
                                                           PCCERT_CONTEXT* ppStoreContext) {
  return RunEntryPoint([&] {
    const std::shared_ptr<CertificateContext> source = LookUpContext(pCertContext);
    // The certificate brings its properties along.
    AddToStore(hCertStore, source->certificate(), source->store().Properties(source->id()),
               dwAddDisposition, ppStoreContext);
  });
}

CRYPTOAPI_API BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
  return RunEntryPoint([&] {
    // The context is freed whether or not the deletion succeeds, as on the platform.
    const ReleaseOnExit release(pCertContext);
    const std::shared_ptr<CertificateContext> context = LookUpContext(pCertContext);
    context->store().Remove(context->id());
  });
}

}  // extern "C"
