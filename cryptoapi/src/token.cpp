/*
 * Creates, finds and lists tokens that each keep one record file in a folder of their own, and
 * seals and opens the private keys held under them. Creation generates an RSA wrapping pair, seals
 * its private half under a key derived from the PIN and writes the record; lookup decodes that
 * record into an immutable token. From then on sealing needs just the public half, while opening a
 * sealed key first needs the private half that the right PIN yields. The token never stores that
 * private half, so the caller has to hold it between the two calls.
 */
#include "token.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "atomic_file.h"
#include "authenticated_encryption.h"
#include "container_file.h"
#include "container_names.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "file_lock.h"
#include "pin_key_derivation.h"
#include "platform_error.h"
#include "platform_folder.h"
#include "random_guid.h"
#include "rsa_key_blob.h"
#include "rsa_key_generation.h"
#include "sealed_secret.h"

namespace cryptoapi {

namespace {

constexpr char kProvidersFolder[] = "providers";
constexpr char kRecordFileName[] = "token";
constexpr char kLockFileName[] = "providers.lock";
constexpr std::size_t kMaxEncodedId = 200;  // fits every file system's 255 bytes

// Labels bind each sealed value to its use.
constexpr std::string_view kWrappingKeyLabel = "QLSign token wrapping key";
constexpr std::string_view kContainerKeyLabel = "QLSign token container key";

std::span<const BYTE> Label(std::string_view label) {
  return {reinterpret_cast<const BYTE*>(label.data()), label.size()};
}

// Token folders are named after the lower-case name, so names match without regard to ASCII case;
// the prefix keeps them apart from the software provider's folder.
std::u16string TokenId(std::u16string_view name) {
  // "MyCard" and "MYCARD" both give "token-mycard". Units outside A-Z pass unchanged, so names
  // that differ in the case of a non-ASCII letter are different tokens.
  std::u16string id = u"token-";
  for (char16_t unit : name) {
    id += unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  }
  return id;
}

// The emptiness test looks at the name itself, since the id of an empty name is still the
// non-empty "token-". The limit applies to the encoded form, the one used as a folder name.
std::string EncodedId(std::u16string_view name) {
  const std::string encoded = EncodeFileName(TokenId(name));
  Require(!name.empty() && encoded.size() <= kMaxEncodedId, NTE_BAD_KEYSET_PARAM);
  return encoded;
}

std::string TokenFolder(std::u16string_view name) {
  return std::string(kProvidersFolder) + "/" + EncodedId(name);
}

// Null means just that the file was not found; a record that is there but damaged throws from
// DecodeTokenRecord instead.
std::shared_ptr<const Token> ReadToken(const std::filesystem::path& path) {
  bool found = false;
  const std::vector<BYTE> bytes = ReadWholeFile(path, found);
  if (!found) return nullptr;
  return std::make_shared<const Token>(DecodeTokenRecord(bytes));
}

std::vector<BYTE> PublicKeyBlob(const EVP_PKEY* key) {
  std::vector<BYTE> blob(RsaPublicKeyBlobSize(RsaKeyBlobBits(key)));
  WriteRsaPublicKeyBlob(key, CALG_RSA_KEYX, blob);
  return blob;
}

SecretBytes PrivateKeyBlob(const EVP_PKEY* key) {
  SecretBytes blob(RsaPrivateKeyBlobSize(RsaKeyBlobBits(key)));
  WriteRsaPrivateKeyBlob(key, CALG_RSA_KEYX, blob.span());
  return blob;
}

// A new record: a fresh wrapping key pair, its private half sealed under the PIN's key.
TokenRecord NewRecord(std::u16string_view name, DWORD provider_type, std::string_view pin) {
  const PkeyPtr wrapping_key = GenerateRsaKey(kDefaultRsaBits);
  const PinSalt salt = NewPinSalt();
  TokenRecord record;
  record.name = name;
  record.provider_type = provider_type;
  record.pin_iterations = kPinKeyIterations;
  record.pin_salt.assign(salt.begin(), salt.end());
  // Derived from the values already stored in the record, the same ones OpenWrappingKey reads
  // later; a salt or count that differed from the stored one would make the PIN unusable.
  const SecretBytes pin_key = DerivePinKey(pin, record.pin_salt, record.pin_iterations);
  record.sealed_wrapping_key =
      AeadSeal(pin_key.span(), PrivateKeyBlob(wrapping_key.get()).span(), Label(kWrappingKeyLabel));
  record.wrapping_public_key = PublicKeyBlob(wrapping_key.get());
  return record;
}

}  // namespace

// A name that cannot be a token's is answered with null, as an unknown one is. Testing it here
// first keeps the Require in EncodedId from throwing.
std::shared_ptr<const Token> Token::Find(std::u16string_view name) {
  if (name.empty() || EncodeFileName(TokenId(name)).size() > kMaxEncodedId) return nullptr;
  return ReadToken(PlatformSubfolderPath(TokenFolder(name)) / kRecordFileName);
}

void Token::Create(std::u16string_view name, DWORD provider_type, std::string_view pin) {
  const std::filesystem::path folder = PlatformSubfolder(TokenFolder(name));
  const std::filesystem::path path = folder / kRecordFileName;
  // Key generation and PIN derivation are slow, so the record is made before the lock is taken;
  // the price is wasted work when the name turns out to exist.
  const TokenRecord record = NewRecord(name, provider_type, pin);
  // The lock file lies in the parent folder and so is shared by all tokens. It is held from the
  // existence check through Commit, so two creators of one name cannot both find it free.
  const FileLock lock(folder.parent_path() / kLockFileName, FileLock::Mode::kExclusive);
  bool found = false;
  (void)ReadWholeFile(path, found);
  if (found) throw PlatformError(NTE_EXISTS);
  AtomicFile file(path);
  file.Write(EncodeTokenRecord(record));
  file.Commit();
}

std::vector<std::u16string> Token::Names() {
  std::vector<std::u16string> names;
  std::error_code error;
  const std::filesystem::path providers = PlatformSubfolderPath(kProvidersFolder);
  // With the error code passed in, a providers folder that cannot be opened gives an empty range,
  // and so an empty list rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(providers, error)) {
    if (!entry.path().filename().string().starts_with("token-")) continue;
    try {
      if (const std::shared_ptr<const Token> token = ReadToken(entry.path() / kRecordFileName)) {
        // The name comes from the record because the folder name is lower-cased and encoded and no
        // longer shows the original spelling.
        names.push_back(token->name());
      }
    } catch (const PlatformError&) {
      // A damaged record is no provider; it is not listed.
    }
  }
  std::sort(names.begin(), names.end(), ContainerNameLess);
  return names;
}

// Parses the public key once, so that SealKey can use it directly. A blob of another type, such as
// a private one, is refused as an unusable provider.
Token::Token(TokenRecord record) : record_(std::move(record)) {
  RsaKeyBlob read = ReadRsaKeyBlob(record_.wrapping_public_key);
  Require(read.type == PUBLICKEYBLOB, NTE_KEYSET_NOT_DEF);
  wrapping_public_key_ = std::move(read.key);
}

std::shared_ptr<const KeyContainers> Token::Containers() const {
  return std::make_shared<ContainerFolder>(TokenId(record_.name));
}

std::u16string Token::NewContainerName() const {
  // Card providers name their containers after GUIDs.
  return RandomGuidText();
}

std::vector<BYTE> Token::SealKey(std::span<const BYTE> private_blob) const {
  return SealSecret(wrapping_public_key_.get(), private_blob, Label(kContainerKeyLabel));
}

SecretBytes Token::OpenKey(const EVP_PKEY* wrapping_key, std::span<const BYTE> sealed) const {
  return OpenSealedSecret(wrapping_key, sealed, Label(kContainerKeyLabel));
}

// No stored value is compared with the PIN: a wrong one derives another key, under which the
// authentication of the sealed blob fails. A changed sealed blob fails in the same way and is also
// reported as SCARD_W_WRONG_CHV.
PkeyPtr Token::OpenWrappingKey(std::string_view pin) const {
  // The iteration count is the record's, not kPinKeyIterations, so existing tokens still open if
  // that constant is changed.
  const SecretBytes pin_key = DerivePinKey(pin, record_.pin_salt, record_.pin_iterations);
  const std::optional<SecretBytes> blob =
      AeadOpen(pin_key.span(), record_.sealed_wrapping_key, Label(kWrappingKeyLabel));
  Require(blob.has_value(), SCARD_W_WRONG_CHV);
  RsaKeyBlob read = ReadRsaKeyBlob(blob->span());
  Require(read.type == PRIVATEKEYBLOB, NTE_KEYSET_NOT_DEF);
  return std::move(read.key);
}

}  // namespace cryptoapi
