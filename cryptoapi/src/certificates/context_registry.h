// The certificate contexts handed out and not yet freed, with their reference counts. Context
// pointers that come back from callers are checked here, so a bogus or freed pointer is refused
// (E_INVALIDARG) instead of being followed. (Memory of a freed context may be reused by a newer
// one; a stale pointer then names that one, as it would on the platform.)
#ifndef CRYPTOAPI_SRC_CONTEXT_REGISTRY_H
#define CRYPTOAPI_SRC_CONTEXT_REGISTRY_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "certificates/certificate_context.h"

namespace cryptoapi {

class ContextRegistry {
 public:
  ContextRegistry() = default;
  ContextRegistry(const ContextRegistry&) = delete;
  ContextRegistry& operator=(const ContextRegistry&) = delete;

  // The process's registry.
  static ContextRegistry& Instance();

  // Registers a new context with one reference.
  PCCERT_CONTEXT Add(std::shared_ptr<CertificateContext> context);
  // The live context `pointer` names, or null.
  [[nodiscard]] std::shared_ptr<CertificateContext> Find(PCCERT_CONTEXT pointer) const;
  // One more reference; false when `pointer` is not live.
  bool AddReference(PCCERT_CONTEXT pointer);
  // One reference less, freeing the context at none; false when `pointer` is not live.
  bool Release(PCCERT_CONTEXT pointer) noexcept;
  // Releases `pointer` as Release does, and hands out its context for one last look (a walk's
  // step reads where the previous context stood); null when `pointer` is not live.
  std::shared_ptr<CertificateContext> ReleaseForLastLook(PCCERT_CONTEXT pointer) noexcept;
  // Frees every context of `store`, whatever its references; how many there were.
  std::size_t ReleaseAllOf(const CertificateStore& store) noexcept;
  [[nodiscard]] std::size_t CountOf(const CertificateStore& store) const;

  // The certificate of a live context whose issuer (or subject) `name` is, the very blob in the
  // context's CERT_INFO, as a walk passes it to CertNameToStr; null for any other blob, a
  // caller's copy included.
  struct NamedBy {
    std::shared_ptr<const DecodedCertificate> certificate;
    bool issuer = false;
  };
  [[nodiscard]] NamedBy CertificateNamedBy(const CERT_NAME_BLOB* name) const;

 private:
  struct Live {
    std::shared_ptr<CertificateContext> context;
    std::size_t references = 0;
  };

  mutable std::mutex mutex_;
  std::unordered_map<PCCERT_CONTEXT, Live> live_;
};

// The live context behind `pointer`; E_INVALIDARG for null, bogus or freed pointers.
[[nodiscard]] std::shared_ptr<CertificateContext> LookUpContext(PCCERT_CONTEXT pointer);

// A new context for `member` of `store`, registered with one reference.
[[nodiscard]] PCCERT_CONTEXT NewContext(std::shared_ptr<CertificateStore> store,
                                        CertificateStore::Member member);

// A new context of `certificate` alone, in a store of its own that no handle names (it holds the
// context's properties), registered with one reference.
[[nodiscard]] PCCERT_CONTEXT NewStandaloneContext(
    std::shared_ptr<const DecodedCertificate> certificate);

// Releases a context (if any) when the scope ends: for calls that free their argument whatever
// happens.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(PCCERT_CONTEXT context) noexcept : context_(context) {}
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
  ~ReleaseOnExit() {
    if (context_ != nullptr) ContextRegistry::Instance().Release(context_);
  }

 private:
  PCCERT_CONTEXT context_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CONTEXT_REGISTRY_H
