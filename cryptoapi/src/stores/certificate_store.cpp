#include "stores/certificate_store.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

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

// The certificates of a store by thumbprint, for a batch of additions that looks for each one's
// twin: one pass over the store instead of one per addition.
class Sha1Index {
 public:
  explicit Sha1Index(StoreContents& contents) {
    for (StoredCertificate& certificate : contents.certificates) {
      ids_.emplace(certificate.Sha1(), certificate.id);  // the first of twins stays
    }
  }
  [[nodiscard]] std::optional<std::uint64_t> Find(const Thumbprint& sha1) const {
    const auto found = ids_.find(sha1);
    return found != ids_.end() ? std::optional(found->second) : std::nullopt;
  }
  void Add(const Thumbprint& sha1, std::uint64_t id) { ids_.emplace(sha1, id); }

 private:
  struct Hash {
    std::size_t operator()(const Thumbprint& sha1) const noexcept {
      std::size_t value = 0;
      std::memcpy(&value, sha1.data(), sizeof value);  // a digest's bytes are spread already
      return value;
    }
  };
  std::unordered_map<Thumbprint, std::uint64_t, Hash> ids_;
};

// Adds one of a batch as AddTo does, finding its twin through `index`; never for
// CERT_STORE_ADD_REPLACE_EXISTING, whose removals the index would not follow.
std::uint64_t AddIndexed(StoreContents& contents, Sha1Index& index,
                         const DecodedCertificate& certificate, const Thumbprint& sha1,
                         DWORD disposition) {
  if (const std::optional<std::uint64_t> existing = index.Find(sha1);
      existing && disposition != CERT_STORE_ADD_ALWAYS) {
    Require(disposition != CERT_STORE_ADD_NEW, CRYPT_E_EXISTS);
    return *existing;  // CERT_STORE_ADD_USE_EXISTING: no properties come with a batch
  }
  const std::uint64_t id = contents.Append(certificate.shared_der(), sha1, {});
  index.Add(sha1, id);
  return id;
}

}  // namespace

bool IsKnownDisposition(DWORD disposition) noexcept {
  return disposition >= CERT_STORE_ADD_NEW && disposition <= CERT_STORE_ADD_ALWAYS;
}

CertificateStore::CertificateStore(StoreFile file, bool read_only)
    : file_(std::move(file)), read_only_(read_only), file_contents_(file_->Read()) {}

void CertificateStore::ShowBeside(StoreContents beside) {
  const std::lock_guard lock(mutex_);
  beside_ = WithoutTheFiles(std::move(beside));
  load_beside_ = nullptr;
}

StoreContents CertificateStore::WithoutTheFiles(StoreContents beside) const {
  // A certificate that the file holds too (imported from the card, say) is shown once, as the
  // file's, which carries its properties.
  std::erase_if(beside.certificates, [&](const StoredCertificate& shown) {
    return std::ranges::any_of(Contents().certificates, [&](const StoredCertificate& kept) {
      return std::ranges::equal(kept.der.bytes, shown.der.bytes);
    });
  });
  return beside;
}

void CertificateStore::ShowBesideWhenRead(std::function<StoreContents()> load) {
  const std::lock_guard lock(mutex_);
  load_beside_ = std::move(load);
}

const StoreContents& CertificateStore::Beside() const {
  if (load_beside_) {
    beside_ = WithoutTheFiles(load_beside_());
    load_beside_ = nullptr;
  }
  return beside_;
}

const StoreContents& CertificateStore::Contents() const noexcept {
  return file_ ? *file_contents_ : memory_contents_;
}

const StoredCertificate* CertificateStore::Find(std::uint64_t id) const {
  return id < kFirstBesideId ? Contents().Find(id) : Beside().Find(id);
}

std::optional<CertificateStore::Member> CertificateStore::Next(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const StoreContents* contents = &Contents();
  const StoredCertificate* next = id < kFirstBesideId ? contents->After(id) : nullptr;
  if (next == nullptr) {
    contents = &Beside();
    next = contents->After(id < kFirstBesideId ? 0 : id);
  }
  if (next == nullptr) return std::nullopt;
  return Member{next->id, contents->decoded->Get(next->der)};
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
  // The member's DER has this certificate's SHA-1, so the decoding made by the caller serves it
  // (kept only when the member's bytes are the caller's, not a twin's present before).
  const StoredCertificate* stored = Contents().Find(id);
  if (stored != nullptr && stored->der.bytes.data() == certificate->der().data()) {
    Contents().decoded->Keep(certificate);
  }
  return Member{id, stored != nullptr ? Contents().decoded->Get(stored->der) : certificate};
}

std::vector<CertificateStore::Member> CertificateStore::AddAll(
    std::vector<std::shared_ptr<const DecodedCertificate>> certificates, DWORD disposition,
    std::span<const Thumbprint> known_sha1s) {
  Require(IsKnownDisposition(disposition), E_INVALIDARG);
  Require(known_sha1s.empty() || known_sha1s.size() == certificates.size(), E_INVALIDARG);
  std::vector<std::optional<Thumbprint>> sha1s(certificates.size());
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    if (!known_sha1s.empty()) {
      sha1s[i] = known_sha1s[i];
    } else if (disposition != CERT_STORE_ADD_ALWAYS || file_) {
      sha1s[i] = Sha1Of(certificates[i]->der());
    }
  }
  std::vector<std::uint64_t> ids;
  Change([&](StoreContents& contents) {
    ids.clear();
    if (disposition == CERT_STORE_ADD_REPLACE_EXISTING || !file_) {
      for (std::size_t i = 0; i < certificates.size(); ++i) {
        ids.push_back(AddTo(contents, *certificates[i], sha1s[i], {}, disposition));
      }
      return;
    }
    Sha1Index index(contents);
    for (std::size_t i = 0; i < certificates.size(); ++i) {
      ids.push_back(AddIndexed(contents, index, *certificates[i], *sha1s[i], disposition));
    }
  });
  const std::lock_guard lock(mutex_);
  std::vector<Member> members;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const StoredCertificate* stored = Contents().Find(ids[i]);
    if (stored == nullptr) {
      members.push_back(Member{ids[i], std::move(certificates[i])});
      continue;
    }
    if (stored->der.bytes.data() == certificates[i]->der().data()) {
      Contents().decoded->Keep(certificates[i]);
    }
    members.push_back(Member{ids[i], Contents().decoded->Get(stored->der)});
  }
  return members;
}

void CertificateStore::Remove(std::uint64_t id) {
  const BYTE* removed = nullptr;
  Change([&](StoreContents& contents) {
    const StoredCertificate* stored = contents.Find(id);
    removed = stored != nullptr ? stored->der.bytes.data() : nullptr;
    contents.Remove(id);
  });
  const std::lock_guard lock(mutex_);
  if (removed != nullptr) Contents().decoded->Forget(removed);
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
    change(memory_contents_);
    return;
  }
  // Other processes may have changed the file since it was read: the change applies to what is
  // there now, and the view follows. One change of this store at a time, so that the view ends
  // as the last write left the file.
  const std::lock_guard changing(change_mutex_);
  std::shared_ptr<const StoreContents> written = file_->Update(change);
  const std::lock_guard lock(mutex_);
  file_contents_ = std::move(written);
}

}  // namespace cryptoapi
