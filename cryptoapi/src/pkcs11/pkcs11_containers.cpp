/*
 * Presents the keys on a token as key containers, looked up by name in the token's own key list.
 * Names created but not yet given a key live only in a mutex-guarded set in this object, which
 * lookups consult beside the token. A change goes through Update, which reads the contents, lets
 * the caller alter a copy, and has Write compare the two and send new keys and certificates to the
 * token.
 */
#include "pkcs11/pkcs11_containers.h"

#include <algorithm>

#include <openssl/core_names.h>

#include "containers/container_names.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"
#include "keys/rsa_key.h"
#include "keys/rsa_key_blob.h"
#include "pkcs11/pkcs11_private_key.h"

namespace cryptoapi {

namespace {

// The public key's PUBLICKEYBLOB, made from the token's numbers (most significant byte first).
std::vector<BYTE> PublicKeyBlobOf(const Pkcs11KeyObject& key) {
  // The reverse iterators turn the token's byte order around, least significant byte first: a
  // modulus starting C1 02 and ending 7F begins with 7F here and ends with 02 C1.
  const std::vector<BYTE> modulus(key.modulus.rbegin(), key.modulus.rend());
  const std::vector<BYTE> exponent(key.public_exponent.rbegin(), key.public_exponent.rend());
  const std::array components{RsaComponent{OSSL_PKEY_PARAM_RSA_N, modulus},
                              RsaComponent{OSSL_PKEY_PARAM_RSA_E, exponent}};
  const PkeyPtr public_key = MakeRsaKey(components);
  std::vector<BYTE> blob(RsaPublicKeyBlobSize(RsaKeyBlobBits(public_key.get())));
  // The blob is sized from the key before it is filled in place. A spec other than AT_KEYEXCHANGE
  // is labelled as a signature key.
  WriteRsaPublicKeyBlob(public_key.get(),
                        key.spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN, blob);
  return blob;
}

// The result points into the contents passed in, so it holds only while their key list is
// unchanged; null means no key has that spec.
const ContainerKey* FindKey(const ContainerContents& contents, DWORD spec) {
  for (const ContainerKey& key : contents.keys) {
    if (key.spec == spec) return &key;
  }
  return nullptr;
}

}  // namespace

std::optional<Pkcs11KeyObject> Pkcs11Containers::Find(std::u16string_view name) const {
  // The token is asked for its keys on each call, and the first one with this name wins.
  for (Pkcs11KeyObject& key : token_->Keys()) {
    if (key.container == name) return std::move(key);
  }
  return std::nullopt;
}

bool Pkcs11Containers::IsNew(std::u16string_view name) const {
  // The mutex is not recursive, so callers must not hold it when they call this.
  const std::lock_guard lock(mutex_);
  return new_names_.find(name) != new_names_.end();
}

void Pkcs11Containers::Create(std::u16string_view name) const {
  // A name can be taken in two places: by a key on the token, checked here, or by an earlier
  // Create, which shows when emplace inserts nothing. Both give NTE_EXISTS, and nothing is written
  // to the token.
  Require(!Find(name).has_value(), NTE_EXISTS);
  const std::lock_guard lock(mutex_);
  Require(new_names_.emplace(name).second, NTE_EXISTS);
}

ContainerContents Pkcs11Containers::Read(std::u16string_view name) const {
  ContainerContents contents;
  contents.name = name;
  const std::optional<Pkcs11KeyObject> key = Find(name);
  if (!key) {
    // A created name without a key reads as a container with no keys; a name unknown to both
    // places is an error.
    Require(IsNew(name), NTE_BAD_KEYSET);
    return contents;
  }
  ContainerKey& stored = contents.keys.emplace_back();
  stored.spec = key->spec;
  // Write passes over the key material of sealed keys, so a key read here and handed back
  // unchanged is not written again.
  stored.sealed = true;
  stored.public_blob = PublicKeyBlobOf(*key);
  // A key without a certificate object gets an empty certificate, the value Write takes to mean
  // there is none.
  stored.certificate = token_->CertificateWithId(key->id).value_or(std::vector<BYTE>{});
  stored.external = std::make_shared<const Pkcs11PrivateKey>(token_, key->id);
  return contents;
}

void Pkcs11Containers::RequireExisting(std::u16string_view name) const {
  // The set is checked first, which spares a walk through the token's keys for a name just
  // created.
  Require(IsNew(name) || Find(name).has_value(), NTE_BAD_KEYSET);
}

void Pkcs11Containers::Write(std::u16string_view name, const ContainerContents& before,
                             const ContainerContents& after) const {
  for (const ContainerKey& key : after.keys) {
    const ContainerKey* earlier = FindKey(before, key.spec);
    std::optional<std::vector<BYTE>> id;
    if (!key.sealed && key.private_blob.size() > 0) {
      // A key pair given to the container: it goes onto the token, and stays only there.
      const RsaKeyBlob read = ReadRsaKeyBlob(key.private_blob.span());
      // A blob holding only a public key is refused before anything is written for it.
      Require(read.type == PRIVATEKEYBLOB, NTE_BAD_KEY);
      id = token_->WriteKeyPair(name, read.key.get(), key.spec, prompt_);
    }
    const bool certificate_changed = earlier == nullptr || earlier->certificate != key.certificate;
    if (!certificate_changed || key.certificate.empty()) continue;
    const bool had_certificate = earlier != nullptr && !earlier->certificate.empty();
    // No key pair was written in this pass, so the certificate belongs to a key already on the
    // token and takes that key's id. If the name has no key there, the call fails with NTE_NO_KEY.
    if (!id) {
      const std::optional<Pkcs11KeyObject> found = Find(name);
      Require(found.has_value(), NTE_NO_KEY);
      id = found->id;
    }
    try {
      token_->RequireLogin(prompt_);
      token_->WriteCertificate(name, *id, key.certificate);
    } catch (...) {
      // No key stays on the card without the certificate it was written for.
      if (!had_certificate) token_->DestroyObjects(*id);
      throw;
    }
  }
}

void Pkcs11Containers::Update(std::u16string_view name,
                              const std::function<void(ContainerContents&)>& change) const {
  const ContainerContents before = Read(name);
  ContainerContents after = before.Clone();
  // The change works on the clone, so if it throws, the token has not been written to.
  change(after);
  Write(name, before, after);
  // Reached only after Write has returned, so a failed write leaves a new name in the set and the
  // caller can try again.
  const std::lock_guard lock(mutex_);
  new_names_.erase(std::u16string(name));
}

void Pkcs11Containers::Remove(std::u16string_view name) const {
  {
    const std::lock_guard lock(mutex_);
    // A name that is still only in the set is dropped without a login or a token write. The block
    // releases the mutex before the slower token calls below.
    if (new_names_.erase(std::u16string(name)) > 0) return;
  }
  const std::optional<Pkcs11KeyObject> key = Find(name);
  Require(key.has_value(), NTE_BAD_KEYSET);
  token_->RequireLogin(prompt_);
  token_->DestroyObjects(key->id);
}

std::vector<std::u16string> Pkcs11Containers::Names() const {
  std::vector<std::u16string> names;
  for (Pkcs11KeyObject& key : token_->Keys()) names.push_back(std::move(key.container));
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return ContainerNameLess(a, b);
  });
  // std::unique drops only equal neighbours, so it has to follow the sort. Names still waiting for
  // a key are not listed.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace cryptoapi
