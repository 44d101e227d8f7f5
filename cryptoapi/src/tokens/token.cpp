#include "tokens/token.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <openssl/rand.h>

#include "files/atomic_file.h"
#include "tokens/authenticated_encryption.h"
#include "containers/container_file.h"
#include "containers/container_names.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "files/file_access.h"
#include "files/file_lock.h"
#include "openssl/library_context.h"
#include "tokens/pin_key_derivation.h"
#include "handles/platform_error.h"
#include "files/platform_folder.h"
#include "containers/random_guid.h"
#include "keys/rsa_key_blob.h"
#include "keys/rsa_key_generation.h"
#include "tokens/sealed_secret.h"
#include "files/whole_file_reader.h"
#include "keys/secret_bytes.h"

namespace cryptoapi {

namespace {

constexpr char kProvidersFolder[] = "providers";
constexpr char kRecordFileName[] = "token";
constexpr char kLockFileName[] = "providers.lock";
constexpr std::string_view kTokenIdPrefix = "token-";
constexpr std::u16string_view kTokenIdPrefix16 = u"token-";
constexpr std::string_view kTokenLockSuffix = ".lock";
// A removed token's folder is renamed to this prefix and its identity before it is deleted; the
// leading '.' keeps it apart from every token's folder.
constexpr std::string_view kRemovedPrefix = ".removed-";
constexpr std::size_t kMaxEncodedId = 200;  // fits every file system's 255 bytes
constexpr std::size_t kIdentitySize = 16;

// Labels bind each sealed value to its use; the two PINs seal the same key under labels of their
// own, so neither seal passes for the other.
constexpr std::string_view kWrappingKeyLabel = "QLSign token wrapping key";
constexpr std::string_view kAdminWrappingKeyLabel = "QLSign token wrapping key, admin PIN";
constexpr std::string_view kContainerKeyLabel = "QLSign token container key";

std::span<const BYTE> Label(std::string_view label) {
  return {reinterpret_cast<const BYTE*>(label.data()), label.size()};
}

std::string_view LabelOf(PinSeal TokenRecord::*which) {
  return which == &TokenRecord::admin_pin ? kAdminWrappingKeyLabel : kWrappingKeyLabel;
}

bool IsPinLength(std::string_view pin) {
  return pin.size() >= kShortestPin && pin.size() <= kLongestPin;
}

std::string HexText(std::span<const BYTE> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const BYTE b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// Token folders are named after the lower-case name, so names match without regard to ASCII case;
// the prefix keeps them apart from the software provider's folder.
std::u16string TokenId(std::u16string_view name) {
  std::u16string id(kTokenIdPrefix16);
  for (char16_t unit : name) {
    id += unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  }
  return id;
}

// Whether `name` can name a token at all.
bool IsTokenName(std::u16string_view name) {
  return !name.empty() && EncodeFileName(TokenId(name)).size() <= kMaxEncodedId;
}

std::string EncodedId(std::u16string_view name) {
  const std::string encoded = EncodeFileName(TokenId(name));
  Require(!name.empty() && encoded.size() <= kMaxEncodedId, NTE_BAD_KEYSET_PARAM);
  return encoded;
}

std::string TokenFolder(std::u16string_view name) {
  return std::string(kProvidersFolder) + "/" + EncodedId(name);
}

// Beside the token's folder, so that it outlives the folder's removal.
std::filesystem::path TokenLockPath(std::u16string_view name) {
  return PlatformSubfolderPath(TokenFolder(name) + std::string(kTokenLockSuffix));
}

// The bytes of the record at `path`, wiped when they go: it holds the sealed keys. Nothing when
// there is no record.
std::optional<SecretBytes> ReadRecordFile(const std::filesystem::path& path) {
  const std::optional<FileDescriptor> file =
      OpenOwnFileIfThere(path.string(), FileReaders::kOwnerOnly);
  if (!file) return std::nullopt;
  return ReadWholeSecretFile(file->get());
}

// The token whose record is at `path`, or null when there is none; NTE_KEYSET_ENTRY_BAD when the
// record is damaged, also when it decodes but its wrapping key does not read.
std::shared_ptr<const Token> ReadToken(const std::filesystem::path& path) {
  const std::optional<SecretBytes> bytes = ReadRecordFile(path);
  if (!bytes) return nullptr;
  TokenRecord record = DecodeTokenRecord(bytes->span());
  try {
    return std::make_shared<const Token>(std::move(record));
  } catch (const PlatformError&) {
    throw PlatformError(NTE_KEYSET_ENTRY_BAD);
  }
}

// Why the record at `path` does not read: ERROR_SUCCESS when it does, NTE_KEYSET_NOT_DEF when
// there is none.
DWORD RecordFailure(const std::filesystem::path& path) {
  try {
    return ReadToken(path) ? ERROR_SUCCESS : NTE_KEYSET_NOT_DEF;
  } catch (const PlatformError& error) {
    return error.code();
  }
}

// The folders of all tokens, made or half made; the lock files beside them are left out.
std::vector<std::filesystem::path> TokenFolders() {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  const std::filesystem::path providers = PlatformSubfolderPath(kProvidersFolder);
  for (const auto& entry : std::filesystem::directory_iterator(providers, error)) {
    if (!entry.path().filename().string().starts_with(kTokenIdPrefix)) continue;
    if (entry.is_directory(error)) folders.push_back(entry.path());
  }
  return folders;
}

// The name a token's folder stands for, in lower case as the folder keeps it; nothing for a
// folder that no token's name encodes to.
std::optional<std::u16string> NameOfFolder(const std::filesystem::path& folder) {
  const std::optional<std::u16string> id = DecodeFileName(folder.filename().string());
  if (!id || !id->starts_with(kTokenIdPrefix16) || id->size() == kTokenIdPrefix16.size()) {
    return std::nullopt;
  }
  return id->substr(kTokenIdPrefix16.size());
}

std::vector<BYTE> RandomIdentity() {
  std::vector<BYTE> identity(kIdentitySize);
  Require(RAND_bytes_ex(LibraryContext::Instance().get(), identity.data(), identity.size(), 0) == 1,
          NTE_FAIL);
  return identity;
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

// The wrapping key's private blob sealed under the key of `pin`, with a fresh salt.
PinSeal NewPinSeal(std::string_view pin, std::span<const BYTE> private_blob,
                   std::string_view label) {
  const PinSalt salt = NewPinSalt();
  PinSeal seal;
  seal.iterations = kPinKeyIterations;
  seal.salt.assign(salt.begin(), salt.end());
  const SecretBytes pin_key = DerivePinKey(pin, seal.salt, seal.iterations);
  seal.sealed_wrapping_key = AeadSeal(pin_key.span(), private_blob, Label(label));
  return seal;
}

// A new record: a fresh identity and wrapping key pair, its private half sealed under each PIN.
TokenRecord NewRecord(std::u16string_view name, DWORD provider_type, std::string_view pin,
                      std::string_view admin_pin) {
  const PkeyPtr wrapping_key = GenerateRsaKey(kDefaultRsaBits);
  const SecretBytes private_blob = PrivateKeyBlob(wrapping_key.get());
  TokenRecord record;
  record.identity = RandomIdentity();
  record.name = name;
  record.provider_type = provider_type;
  record.user_pin = NewPinSeal(pin, private_blob.span(), kWrappingKeyLabel);
  record.admin_pin = NewPinSeal(admin_pin, private_blob.span(), kAdminWrappingKeyLabel);
  record.wrapping_public_key = PublicKeyBlob(wrapping_key.get());
  return record;
}

// Deletes the folders of removed tokens, also those a crash left behind, as far as it can: they
// are out of sight already, so what stays is only space, and the next call tries again. Called
// under the providers' lock.
void DeleteRemovedFolders(const std::filesystem::path& providers) {
  std::error_code error;
  std::vector<std::filesystem::path> removed;
  for (const auto& entry : std::filesystem::directory_iterator(providers, error)) {
    if (entry.path().filename().string().starts_with(kRemovedPrefix)) removed.push_back(entry);
  }
  for (const std::filesystem::path& folder : removed) std::filesystem::remove_all(folder, error);
}

// Removes the temporaries of the record at `path` that killed writers left: records whose seals
// the PINs of their time open. The caller makes sure that no writer of the record is at work.
void RemoveRecordTemporaries(const std::filesystem::path& path) {
  const std::string prefix = AtomicFile::TemporaryPrefix(path);
  RemoveAbandonedTemporaries(path.parent_path(),
                             [&](const std::string& name) { return name.starts_with(prefix); });
}

}  // namespace

std::shared_ptr<const Token> Token::Find(std::u16string_view name) {
  if (!IsTokenName(name)) return nullptr;
  return ReadToken(PlatformSubfolderPath(TokenFolder(name)) / kRecordFileName);
}

void Token::Create(std::u16string_view name, DWORD provider_type, std::string_view pin,
                   std::string_view admin_pin) {
  Require(IsPinLength(pin) && IsPinLength(admin_pin), SCARD_E_INVALID_CHV);
  const std::string subfolder = TokenFolder(name);
  const std::filesystem::path providers = PlatformSubfolder(kProvidersFolder);
  const TokenRecord record = NewRecord(name, provider_type, pin, admin_pin);
  const FileLock lock(providers / kLockFileName, FileLock::Mode::kExclusive);
  DeleteRemovedFolders(providers);
  const std::filesystem::path path = PlatformSubfolder(subfolder) / kRecordFileName;
  if (ReadRecordFile(path)) throw PlatformError(NTE_EXISTS);
  // A Create killed before its rename may have left one. Under the providers' lock and with no
  // record there, no other writer is at work: the others change only a record they read.
  RemoveRecordTemporaries(path);
  AtomicFile file(path);
  file.Write(EncodeTokenRecord(record));
  file.Commit();
}

std::vector<std::u16string> Token::Names() {
  std::vector<std::u16string> names;
  for (const std::filesystem::path& folder : TokenFolders()) {
    try {
      if (const std::shared_ptr<const Token> token = ReadToken(folder / kRecordFileName)) {
        names.push_back(token->name());
      }
    } catch (const PlatformError&) {
      // An unreadable record is no provider: DamagedRecords lists it.
    }
  }
  std::sort(names.begin(), names.end(), ContainerNameLess);
  return names;
}

std::vector<Token::UnreadableRecord> Token::UnreadableRecords() {
  std::vector<UnreadableRecord> unreadable;
  for (const std::filesystem::path& folder : TokenFolders()) {
    const std::optional<std::u16string> name = NameOfFolder(folder);
    const DWORD failure = RecordFailure(folder / kRecordFileName);
    if (name && failure != ERROR_SUCCESS && failure != NTE_KEYSET_NOT_DEF) {
      unreadable.push_back({*name, failure});
    }
  }
  std::sort(unreadable.begin(), unreadable.end(),
            [](const UnreadableRecord& a, const UnreadableRecord& b) {
              return ContainerNameLess(a.name, b.name);
            });
  return unreadable;
}

bool Token::RemoveIfDamaged(std::u16string_view name) {
  // Only a record proven damaged: one that a passing failure kept from being read still holds
  // the keys of its token. Looked at first without the locks, which other names need not make.
  if (!IsTokenName(name)) return false;
  const std::filesystem::path folder = PlatformSubfolderPath(TokenFolder(name));
  if (RecordFailure(folder / kRecordFileName) != NTE_KEYSET_ENTRY_BAD) return false;
  const std::filesystem::path providers = PlatformSubfolder(kProvidersFolder);
  // In the order Remove takes them.
  const FileLock all(providers / kLockFileName, FileLock::Mode::kExclusive);
  const FileLock mine(TokenLockPath(name), FileLock::Mode::kExclusive);
  // A token made anew under the name meanwhile is not this one.
  if (RecordFailure(folder / kRecordFileName) != NTE_KEYSET_ENTRY_BAD) return false;
  // A damaged record names no identity, so a fresh one keeps this folder apart from others set
  // aside.
  const std::filesystem::path aside =
      providers / (std::string(kRemovedPrefix) + HexText(RandomIdentity()));
  if (std::rename(folder.c_str(), aside.c_str()) != 0) throw PlatformError(CRYPT_E_FILE_ERROR);
  FlushFolder(providers);
  DeleteRemovedFolders(providers);
  return true;
}

Token::Token(TokenRecord record) : record_(std::move(record)) {
  RsaKeyBlob read = ReadRsaKeyBlob(record_.wrapping_public_key);
  Require(read.type == PUBLICKEYBLOB && record_.identity.size() == kIdentitySize,
          NTE_KEYSET_NOT_DEF);
  wrapping_public_key_ = std::move(read.key);
}

std::shared_ptr<const KeyContainers> Token::Containers() const {
  return std::make_shared<ContainerFolder>(TokenId(record_.name), HexText(record_.identity));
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

PkeyPtr Token::OpenWrappingKey(std::string_view pin) const {
  SecretBytes blob;
  {
    const FileLock lock(TokenLockPath(name()), FileLock::Mode::kExclusive);
    TokenRecord record = CurrentRecord();
    blob = CheckPin(record, &TokenRecord::user_pin, pin);
    WriteRecord(record);
  }
  RsaKeyBlob read = ReadRsaKeyBlob(blob.span());
  Require(read.type == PRIVATEKEYBLOB, NTE_KEYSET_NOT_DEF);
  return std::move(read.key);
}

void Token::ChangePin(std::string_view pin, std::string_view new_pin) const {
  ResealPin(&TokenRecord::user_pin, pin, new_pin);
}

void Token::UnblockPin(std::string_view admin_pin, std::string_view new_pin) const {
  ResealPin(&TokenRecord::admin_pin, admin_pin, new_pin);
}

Token::PinTries Token::TriesLeft() const {
  // Records are replaced by rename, so a read without the lock sees a whole one.
  const TokenRecord record = CurrentRecord();
  auto left = [](const PinSeal& seal) {
    return kPinTriesAllowed - std::min(seal.wrong_tries, kPinTriesAllowed);
  };
  return PinTries{left(record.user_pin), left(record.admin_pin)};
}

void Token::Remove() const {
  const std::filesystem::path providers = PlatformSubfolder(kProvidersFolder);
  // The providers' lock first, as Create takes it: no token of the name is made meanwhile.
  const FileLock all(providers / kLockFileName, FileLock::Mode::kExclusive);
  const FileLock mine(TokenLockPath(name()), FileLock::Mode::kExclusive);
  (void)CurrentRecord();
  const std::filesystem::path aside =
      providers / (std::string(kRemovedPrefix) + HexText(record_.identity));
  if (std::rename(PlatformSubfolderText(Folder()).c_str(), aside.c_str()) != 0) {
    throw PlatformError(CRYPT_E_FILE_ERROR);
  }
  FlushFolder(providers);
  DeleteRemovedFolders(providers);
}

std::string Token::Folder() const {
  return TokenFolder(record_.name);
}

TokenRecord Token::CurrentRecord() const {
  const std::optional<SecretBytes> bytes =
      ReadRecordFile(PlatformSubfolderPath(Folder()) / kRecordFileName);
  Require(bytes.has_value(), NTE_KEYSET_NOT_DEF);
  TokenRecord record = DecodeTokenRecord(bytes->span());
  // Another token made under the name since.
  Require(record.identity == record_.identity, NTE_KEYSET_NOT_DEF);
  return record;
}

void Token::WriteRecord(const TokenRecord& record) const {
  const std::filesystem::path path = PlatformSubfolderPath(Folder()) / kRecordFileName;
  // A writer killed before its rename left its temporary: a record whose seal an earlier PIN may
  // open. Records are written under the token's lock, which the caller holds, so none is at work.
  RemoveRecordTemporaries(path);
  AtomicFile file(path);
  file.Write(EncodeTokenRecord(record));
  file.Commit();
}

SecretBytes Token::CheckPin(TokenRecord& record, PinSeal TokenRecord::*which,
                            std::string_view pin) const {
  PinSeal& seal = record.*which;
  Require(seal.wrong_tries < kPinTriesAllowed, SCARD_W_CHV_BLOCKED);
  Require(IsPinLength(pin), SCARD_W_WRONG_CHV);
  // The try counts as wrong until the PIN proves right, so stopping the process during the key
  // derivation cannot take it back.
  ++seal.wrong_tries;
  WriteRecord(record);
  const SecretBytes pin_key = DerivePinKey(pin, seal.salt, seal.iterations);
  std::optional<SecretBytes> blob =
      AeadOpen(pin_key.span(), seal.sealed_wrapping_key, Label(LabelOf(which)));
  Require(blob.has_value(), SCARD_W_WRONG_CHV);
  seal.wrong_tries = 0;
  return std::move(*blob);
}

void Token::ResealPin(PinSeal TokenRecord::*which, std::string_view pin,
                      std::string_view new_pin) const {
  Require(IsPinLength(new_pin), SCARD_E_INVALID_CHV);
  const FileLock lock(TokenLockPath(name()), FileLock::Mode::kExclusive);
  TokenRecord record = CurrentRecord();
  const SecretBytes blob = CheckPin(record, which, pin);
  record.user_pin = NewPinSeal(new_pin, blob.span(), kWrappingKeyLabel);
  WriteRecord(record);
}

}  // namespace cryptoapi
