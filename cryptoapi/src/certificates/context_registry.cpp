/*
 * Keeps the live certificate contexts in a table keyed by the pointer callers hold, each with a
 * count of references. A caller's pointer is only compared with the keys until an entry is found,
 * so an unknown or already freed one is refused without being read. One mutex guards the table,
 * and contexts leaving it are normally handed out of the locked section first, so that they are
 * destroyed after the lock is released. NewContext and NewStandaloneContext are the ways in, and
 * LookUpContext turns a pointer into shared ownership for the length of a call.
 */
#include "certificates/context_registry.h"

#include <vector>

#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

ContextRegistry& ContextRegistry::Instance() {
  // Never destroyed, like the handle table: contexts still open at exit are not torn down after
  // OpenSSL's clean-up.
  static ContextRegistry* const registry = new ContextRegistry();
  return *registry;
}

PCCERT_CONTEXT ContextRegistry::Add(std::shared_ptr<CertificateContext> context) {
  // Read before the context is moved into the table; the count starts at 1 for the caller who
  // receives this pointer.
  const PCCERT_CONTEXT pointer = context->get();
  const std::lock_guard lock(mutex_);
  live_.emplace(pointer, Live{std::move(context), 1});
  return pointer;
}

ContextRegistry::NamedBy ContextRegistry::CertificateNamedBy(const CERT_NAME_BLOB* name) const {
  const std::lock_guard lock(mutex_);
  // The same blob address implies one context if it is an issuer field and another if it is a
  // subject field, so both are tried.
  for (const bool issuer : {true, false}) {
    // Only addresses are compared until the table says the context is live.
    const auto found = live_.find(CertificateContext::HoldingName(name, issuer));
    if (found == live_.end()) continue;
    const CERT_INFO& info = *found->second.context->get()->pCertInfo;
    // A live context at the implied address is not enough: its own field must be the very blob
    // asked about, compared by address and not by content.
    if (&(issuer ? info.Issuer : info.Subject) != name) continue;
    return NamedBy{found->second.context->certificate(), issuer};
  }
  return NamedBy{};
}

std::shared_ptr<CertificateContext> ContextRegistry::Find(PCCERT_CONTEXT pointer) const {
  const std::lock_guard lock(mutex_);
  const auto found = live_.find(pointer);
  return found != live_.end() ? found->second.context : nullptr;
}

bool ContextRegistry::AddReference(PCCERT_CONTEXT pointer) {
  const std::lock_guard lock(mutex_);
  const auto found = live_.find(pointer);
  if (found == live_.end()) return false;
  ++found->second.references;
  return true;
}

bool ContextRegistry::Release(PCCERT_CONTEXT pointer) noexcept {
  return ReleaseForLastLook(pointer) != nullptr;  // a freed context goes after the lock is let go
}

// Gives null only for an unknown pointer. With two references the entry stays and the context is
// shared with the caller; with one the entry is erased and the caller receives the table's share.
std::shared_ptr<CertificateContext> ContextRegistry::ReleaseForLastLook(
    PCCERT_CONTEXT pointer) noexcept {
  const std::lock_guard lock(mutex_);
  const auto found = live_.find(pointer);
  if (found == live_.end()) return nullptr;
  if (--found->second.references != 0) return found->second.context;
  std::shared_ptr<CertificateContext> freed = std::move(found->second.context);
  live_.erase(found);
  return freed;
}

std::size_t ContextRegistry::ReleaseAllOf(const CertificateStore& store) noexcept {
  // Declared before the lock because locals are destroyed in reverse order: the lock is released
  // first, then the contexts collected here go.
  std::vector<std::shared_ptr<CertificateContext>> freed;
  const std::lock_guard lock(mutex_);
  for (auto it = live_.begin(); it != live_.end();) {
    // Entries of the store are dropped whatever their reference count, so pointers callers still
    // hold to them are unknown afterwards.
    if (&it->second.context->store() != &store) {
      ++it;
      continue;
    }
    try {
      freed.push_back(std::move(it->second.context));
    } catch (...) {
      // Out of memory for the list: the context is then destroyed under the lock, which is safe
      // (its destruction takes no lock of ours).
    }
    it = live_.erase(it);
  }
  return freed.size();
}

std::size_t ContextRegistry::CountOf(const CertificateStore& store) const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [pointer, live] : live_) {
    // Counts contexts and not references: one duplicated twice still adds 1.
    if (&live.context->store() == &store) ++count;
  }
  return count;
}

std::shared_ptr<CertificateContext> LookUpContext(PCCERT_CONTEXT pointer) {
  std::shared_ptr<CertificateContext> context =
      pointer != nullptr ? ContextRegistry::Instance().Find(pointer) : nullptr;
  Require(context != nullptr, E_INVALIDARG);
  return context;
}

PCCERT_CONTEXT NewContext(std::shared_ptr<CertificateStore> store,
                          CertificateStore::Member member) {
  return ContextRegistry::Instance().Add(
      std::make_shared<CertificateContext>(std::move(store), std::move(member)));
}

PCCERT_CONTEXT NewStandaloneContext(std::shared_ptr<const DecodedCertificate> certificate) {
  // A store made for this one context and handed over to it, which gives the context somewhere to
  // keep properties. Being new, it holds no earlier copy to replace, so the certificate is simply
  // added.
  auto store = std::make_shared<CertificateStore>();
  CertificateStore::Member member =
      store->Add(std::move(certificate), PropertyMap{}, CERT_STORE_ADD_ALWAYS);
  return NewContext(std::move(store), std::move(member));
}

}  // namespace cryptoapi
