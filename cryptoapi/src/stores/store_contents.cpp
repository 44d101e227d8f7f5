/*
 * Searches and edits a vector sorted by id, which makes lookups by id binary searches. Append
 * keeps that order as long as next_id exceeds every id present. Returned pointers point into the
 * vector, so an Append or Remove can invalidate them.
 */
#include "stores/store_contents.h"

#include <algorithm>

namespace cryptoapi {

namespace {

template <class Certificates>
auto LowerBound(Certificates& certificates, std::uint64_t id) {
  return std::lower_bound(
      certificates.begin(), certificates.end(), id,
      [](const StoredCertificate& certificate, std::uint64_t key) { return certificate.id < key; });
}

}  // namespace

StoredCertificate* StoreContents::Find(std::uint64_t id) noexcept {
  const auto found = LowerBound(certificates, id);
  return found != certificates.end() && found->id == id ? &*found : nullptr;
}

const StoredCertificate* StoreContents::Find(std::uint64_t id) const noexcept {
  return const_cast<StoreContents&>(*this).Find(id);
}

StoredCertificate* StoreContents::FindBySha1(const Thumbprint& sha1) noexcept {
  // A linear scan, as the order is by id; of twins, the one with the lowest id is found.
  const auto found =
      std::find_if(certificates.begin(), certificates.end(),
                   [&](StoredCertificate& certificate) { return certificate.Sha1() == sha1; });
  return found != certificates.end() ? &*found : nullptr;
}

const StoredCertificate* StoreContents::After(std::uint64_t id) const noexcept {
  // The id itself need not be present: with ids 1 and 4, both 1 and 2 lead to 4.
  const auto found = LowerBound(certificates, id + 1);
  return found != certificates.end() ? &*found : nullptr;
}

std::uint64_t StoreContents::Append(SharedBytes der, std::optional<Thumbprint> sha1,
                                    PropertyMap properties) {
  const std::uint64_t id = next_id;
  certificates.push_back(StoredCertificate{id, std::move(der), sha1, std::move(properties)});
  // Advanced after push_back, so a throw there uses up no id.
  ++next_id;
  return id;
}

void StoreContents::Remove(std::uint64_t id) noexcept {
  const auto found = LowerBound(certificates, id);
  if (found != certificates.end() && found->id == id) certificates.erase(found);
}

}  // namespace cryptoapi
