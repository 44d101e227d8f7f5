// A certificate store: a memory store, or the view of a store file (system stores such as "MY")
// as it was at open, updated by the store's own changes. Certificates are decoded when first
// handed out, not when the store is read. Safe to use from several threads.
#ifndef CRYPTOAPI_SRC_CERTIFICATE_STORE_H
#define CRYPTOAPI_SRC_CERTIFICATE_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <optional>
#include <vector>

#include "certificates/certificate_decoder.h"
#include "cryptoapi/certificate_services.h"
#include "handles/handle_table.h"
#include "containers/key_containers.h"
#include "stores/store_contents.h"
#include "stores/store_file.h"

namespace cryptoapi {

class CertificateStore : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kStore;

  // One certificate of the store as contexts show it.
  struct Member {
    std::uint64_t id = 0;
    std::shared_ptr<const DecodedCertificate> certificate;
  };

  // An empty memory store.
  CertificateStore() = default;
  // The store kept in `file`, read now. Throws as StoreFile::Read does.
  CertificateStore(StoreFile file, bool read_only);

  // The handle contexts of this store name (set once, right after the handle is made); null for
  // the private store of a context made from bare bytes.
  void set_handle(HCERTSTORE handle) noexcept { handle_ = handle; }
  [[nodiscard]] HCERTSTORE handle() const noexcept { return handle_; }

  // Keeps `containers` as long as the store lives: the temporary containers of its certificates'
  // keys (a PKCS #12 import's), which go with the store and its last context.
  void KeepKeyContainers(std::shared_ptr<const KeyContainers> containers) noexcept {
    key_containers_ = std::move(containers);
  }

  // The ids of the certificates shown beside the file's, which follow them in store order.
  static constexpr std::uint64_t kFirstBesideId = std::uint64_t{1} << 62;

  // Shows `beside` after the store's own certificates, as part of the view but never of its file:
  // the certificates of the tokens present, for the personal store. Its ids start at
  // kFirstBesideId. Changes of the store do not reach them.
  void ShowBeside(StoreContents beside);
  // Shows what `load` gives beside the store's own certificates as ShowBeside does, loaded when a
  // walk first reaches past them or asks for one of them: a call that opens the store and never
  // reads it (or reads only the file's) does not look for tokens.
  void ShowBesideWhenRead(std::function<StoreContents()> load);

  // The member after the one with `id` in store order (0: the first), or nothing at the end.
  [[nodiscard]] std::optional<Member> Next(std::uint64_t id);

  // Adds `certificate` with `properties` as `disposition` (CERT_STORE_ADD_*) says; the member
  // that stands for it afterwards. CRYPT_E_EXISTS for CERT_STORE_ADD_NEW when a certificate with
  // the same SHA-1 is present.
  Member Add(std::shared_ptr<const DecodedCertificate> certificate, PropertyMap properties,
             DWORD disposition);
  // Adds every certificate as Add does, in one change: all of them or, when one is refused, none.
  // `sha1s`, when not empty, are the certificates' thumbprints, which the caller has already.
  std::vector<Member> AddAll(std::vector<std::shared_ptr<const DecodedCertificate>> certificates,
                             DWORD disposition, std::span<const Thumbprint> sha1s = {});
  void Remove(std::uint64_t id);

  // The property's stored encoding, or nothing.
  [[nodiscard]] std::optional<std::vector<BYTE>> Property(std::uint64_t id, DWORD property) const;
  [[nodiscard]] PropertyMap Properties(std::uint64_t id) const;
  // Sets the property's encoding; nothing removes it.
  void SetProperty(std::uint64_t id, DWORD property, std::optional<std::vector<BYTE>> value);

 private:
  // Applies `change` to the contents: to the store file when there is one (then the view becomes
  // the file's new contents), else to the memory contents.
  void Change(const std::function<void(StoreContents&)>& change);
  [[nodiscard]] const StoreContents& Contents() const noexcept;
  // The certificate with `id`, of the store's own or beside them, or null. Under the lock.
  [[nodiscard]] const StoredCertificate* Find(std::uint64_t id) const;
  // The certificates beside, loaded now if they are still to be. Under the lock.
  [[nodiscard]] const StoreContents& Beside() const;
  // `beside` without the certificates that the store's own contents hold. Under the lock.
  [[nodiscard]] StoreContents WithoutTheFiles(StoreContents beside) const;

  HCERTSTORE handle_ = nullptr;
  std::shared_ptr<const KeyContainers> key_containers_;
  std::optional<StoreFile> file_;
  bool read_only_ = false;
  std::mutex change_mutex_;  // taken before mutex_, never inside it
  mutable std::mutex mutex_;
  // A memory store's contents, or a store file's view as the last read or change left it (shared
  // with this process's other reads of the file, so never changed in place).
  StoreContents memory_contents_;
  std::shared_ptr<const StoreContents> file_contents_;
  mutable StoreContents beside_;
  mutable std::function<StoreContents()> load_beside_;
};

// True for the dispositions CertificateStore::Add knows.
[[nodiscard]] bool IsKnownDisposition(DWORD disposition) noexcept;

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_CERTIFICATE_STORE_H
