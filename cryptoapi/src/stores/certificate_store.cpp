#include "stores/certificate_store.h"

#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

// Which certificate an addition leaves in the store: its id.
std::uint64_t AddTo(StoreContents& contents, const DecodedCertificate& certificate,
                    const std::optional<Thumbprint>& sha1, PropertyMap properties,
                    DWORD disposition) {
  StoredCertificate* existing = sha1 ? contents.FindBySha1(*sha1) : nullptr;
  if (existing != nullptr) {
    switch (disposition) {
      case CERT_STORE_ADD_NEW:
        throw PlatformError(CRYPT_E_EXISTS);
      case CERT_STORE_ADD_USE_EXISTING:
        // The certificate present stays; it gains the properties it lacks.
        existing->properties.merge(properties);
        return existing->id;
      case CERT_STORE_ADD_REPLACE_EXISTING:
        // The new one takes the place of a new addition: the end of the store order.
        contents.Remove(existing->id);
        break;
      default:
        break;
    }
  }
  return contents.Append(certificate.shared_der(), sha1, std::move(properties));
}

}  // namespace

bool IsKnownDisposition(DWORD disposition) noexcept {
  return disposition >= CERT_STORE_ADD_NEW && disposition <= CERT_STORE_ADD_ALWAYS;
}

CertificateStore::CertificateStore(StoreFile file, bool read_only)
    : file_(std::move(file)), read_only_(read_only), contents_(file_->Read()) {}

void CertificateStore::ShowBeside(StoreContents beside) {
  const std::lock_guard lock(mutex_);
  beside_ = std::move(beside);
}

const StoredCertificate* CertificateStore::Find(std::uint64_t id) const {
  StoreContents& contents = const_cast<StoreContents&>(id < kFirstBesideId ? contents_ : beside_);
  return contents.Find(id);
}

std::optional<CertificateStore::Member> CertificateStore::Next(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const StoredCertificate* next = id < kFirstBesideId ? contents_.After(id) : nullptr;
  if (next == nullptr) next = beside_.After(id < kFirstBesideId ? 0 : id);
  if (next == nullptr) return std::nullopt;
  std::shared_ptr<const DecodedCertificate>& decoded = decoded_[next->id];
  if (decoded == nullptr) decoded = std::make_shared<const DecodedCertificate>(next->der);
  return Member{next->id, decoded};
}

CertificateStore::Member CertificateStore::Add(
    std::shared_ptr<const DecodedCertificate> certificate, PropertyMap properties,
    DWORD disposition) {
  Require(IsKnownDisposition(disposition), E_INVALIDARG);
  // Only a store that looks for the same certificate, or keeps a file, needs the thumbprint now.
  std::optional<Thumbprint> sha1;
  if (disposition != CERT_STORE_ADD_ALWAYS || file_) sha1 = Sha1Of(certificate->der());
  std::uint64_t id = 0;
  Change([&](StoreContents& contents) {
    id = AddTo(contents, *certificate, sha1, properties, disposition);
  });
  const std::lock_guard lock(mutex_);
  // The member's DER has this certificate's SHA-1, so the decoding made by the caller serves it.
  std::shared_ptr<const DecodedCertificate>& decoded = decoded_[id];
  if (decoded == nullptr) decoded = std::move(certificate);
  return Member{id, decoded};
}

void CertificateStore::Remove(std::uint64_t id) {
  Change([&](StoreContents& contents) { contents.Remove(id); });
  const std::lock_guard lock(mutex_);
  decoded_.erase(id);
}

std::optional<std::vector<BYTE>> CertificateStore::Property(std::uint64_t id,
                                                            DWORD property) const {
  const std::lock_guard lock(mutex_);
  const StoredCertificate* stored = Find(id);
  if (stored == nullptr) return std::nullopt;
  const auto found = stored->properties.find(property);
  if (found == stored->properties.end()) return std::nullopt;
  return found->second;
}

PropertyMap CertificateStore::Properties(std::uint64_t id) const {
  const std::lock_guard lock(mutex_);
  const StoredCertificate* stored = Find(id);
  return stored != nullptr ? stored->properties : PropertyMap{};
}

void CertificateStore::SetProperty(std::uint64_t id, DWORD property,
                                   std::optional<std::vector<BYTE>> value) {
  Change([&](StoreContents& contents) {
    StoredCertificate* stored = contents.Find(id);
    // Gone from the store (deleted through another context or process): nothing to keep it on.
    Require(stored != nullptr, CRYPT_E_NOT_FOUND);
    if (value) {
      stored->properties[property] = *value;
    } else {
      stored->properties.erase(property);
    }
  });
}

void CertificateStore::Change(const std::function<void(StoreContents&)>& change) {
  Require(!read_only_, E_ACCESSDENIED);
  if (!file_) {
    // Each change throws, if at all, before it alters anything (short of running out of memory
    // while replacing), so it may work in place.
    const std::lock_guard lock(mutex_);
    change(contents_);
    return;
  }
  // Other processes may have changed the file since it was read: the change applies to what is
  // there now, and the view follows. One change of this store at a time, so that the view ends
  // as the last write left the file.
  const std::lock_guard changing(change_mutex_);
  StoreContents written = file_->Update(change);
  const std::lock_guard lock(mutex_);
  contents_ = std::move(written);
  ForgetRemoved();
}

void CertificateStore::ForgetRemoved() {
  for (auto it = decoded_.begin(); it != decoded_.end();) {
    const bool gone = it->first < kFirstBesideId && contents_.Find(it->first) == nullptr;
    it = gone ? decoded_.erase(it) : std::next(it);
  }
}

}  // namespace cryptoapi
