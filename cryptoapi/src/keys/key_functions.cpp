// CryptImportKey, CryptGenKey, CryptExportKey, CryptGetKeyParam, CryptSetKeyParam,
// CryptGetUserKey and CryptDestroyKey, for the block-cipher keys and the RSA keys.
#include <array>
#include <memory>
#include <optional>

#include <openssl/crypto.h>

#include "keys/asymmetric_key.h"
#include "ciphers/cipher_algorithms.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "keys/key_certificate.h"
#include "ciphers/key_generation.h"
#include "handles/last_error.h"
#include "handles/parameter_output.h"
#include "ciphers/plaintext_key_blob.h"
#include "handles/platform_error.h"
#include "handles/process_handles.h"
#include "providers/provider_context.h"
#include "keys/rsa_key_blob.h"
#include "keys/rsa_key_generation.h"
#include "keys/secret_bytes.h"
#include "ciphers/symmetric_key.h"
#include "keys/user_key.h"

namespace cryptoapi {

namespace {

constexpr DWORD kKeyLengthShift = 16;
constexpr DWORD kGenKeyOptionMask = 0xFFFF;

std::shared_ptr<SymmetricKey> ImportPlaintextKey(ProviderContext& provider,
                                                 std::span<const BYTE> blob, HCRYPTKEY wrapping,
                                                 bool exportable) {
  const PlaintextKey plain = ReadPlaintextKeyBlob(blob);
  // A plaintext blob is not wrapped by any key.
  Require(wrapping == 0, NTE_BAD_KEY);
  const CipherAlgorithm algorithm = FindCipherAlgorithm(plain.algorithm, provider);
  Require(plain.key.size() == algorithm.key_bytes, NTE_BAD_DATA);
  return std::make_shared<SymmetricKey>(algorithm, plain.key, exportable);
}

// The upper half of CryptGenKey's flags asks for a key length in bits; 0 takes the default, and
// each cipher here has exactly one length.
void RequireKeyLength(DWORD flags, const CipherAlgorithm& algorithm) {
  const DWORD bits = flags >> kKeyLengthShift;
  Require(bits == 0 || bits == algorithm.key_bits(), NTE_BAD_FLAGS);
}

std::shared_ptr<SymmetricKey> GenerateKey(const CipherAlgorithm& algorithm, bool exportable) {
  struct WipedKey {
    std::array<BYTE, CipherAlgorithm::kMaxKeyBytes> bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } key;
  const std::span<BYTE> bytes = std::span<BYTE>(key.bytes).first(algorithm.key_bytes);
  GenerateKeyBytes(algorithm, bytes);
  return std::make_shared<SymmetricKey>(algorithm, bytes, exportable);
}

void ExportPlaintextKey(const SymmetricKey& key, BYTE* pbData, DWORD* pdwDataLen) {
  Require(key.exportable(), NTE_BAD_KEY_STATE);
  const DWORD size = PlaintextKeyBlobSize(key.algorithm().key_bytes);
  if (!HasRoomFor(size, pbData, pdwDataLen)) return;
  WritePlaintextKeyBlob(key.algorithm().id, key.key_bytes(), std::span<BYTE>(pbData, size));
  *pdwDataLen = size;
}

void WriteInitialVector(const SymmetricKey& key, BYTE* pbData, DWORD* pdwDataLen) {
  // Keys keep the default IV of all zeros; no call here sets another.
  const std::array<BYTE, CipherAlgorithm::kMaxBlockBytes> zeros{};
  WriteParameter(std::span<const BYTE>(zeros).first(key.algorithm().block_bytes), pbData,
                 pdwDataLen);
}

// --- RSA keys ---

bool IsRsaKeyAlgorithm(ALG_ID algorithm) noexcept {
  return algorithm == AT_KEYEXCHANGE || algorithm == AT_SIGNATURE || algorithm == CALG_RSA_KEYX ||
         algorithm == CALG_RSA_SIGN;
}

DWORD KeySpecOf(ALG_ID algorithm) noexcept {
  return algorithm == AT_KEYEXCHANGE || algorithm == CALG_RSA_KEYX ? AT_KEYEXCHANGE : AT_SIGNATURE;
}

ALG_ID AlgorithmOfKeySpec(DWORD spec) noexcept {
  return spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN;
}

SecretBytes PrivateKeyBlobOf(const EVP_PKEY* key, ALG_ID algorithm) {
  SecretBytes blob(RsaPrivateKeyBlobSize(RsaKeyBlobBits(key)));
  WriteRsaPrivateKeyBlob(key, algorithm, blob.span());
  return blob;
}

std::vector<BYTE> PublicKeyBlobOf(const EVP_PKEY* key, ALG_ID algorithm) {
  std::vector<BYTE> blob(RsaPublicKeyBlobSize(RsaKeyBlobBits(key)));
  WriteRsaPublicKeyBlob(key, algorithm, blob);
  return blob;
}

// How a container keeps `key`: in the clear for the software provider, sealed to the token's
// wrapping key, with the public half beside it, for a token.
void StoreKeyPair(const ProviderContext& provider, const EVP_PKEY* key, ALG_ID algorithm,
                  ContainerKey& stored) {
  SecretBytes private_blob = PrivateKeyBlobOf(key, algorithm);
  stored.sealed = provider.token() != nullptr;
  if (stored.sealed) {
    stored.private_blob = SecretBytes(provider.token()->SealKey(private_blob.span()));
    stored.public_blob = PublicKeyBlobOf(key, algorithm);
  } else {
    stored.private_blob = std::move(private_blob);
    stored.public_blob.clear();
  }
}

// A key pair for the key spec `spec`: a container's key replaces the container's key of
// that key spec (and the certificate stored with it); a verification context's key is
// ephemeral and lives only in its handle.
std::shared_ptr<AsymmetricKey> KeepKeyPair(ProviderContext& provider, DWORD spec, PkeyPtr key,
                                           bool exportable) {
  const ALG_ID algorithm = AlgorithmOfKeySpec(spec);
  if (!provider.container()) {
    return std::make_shared<AsymmetricKey>(std::move(key), algorithm, exportable, std::nullopt,
                                           std::vector<BYTE>{});
  }
  provider.containers()->Update(*provider.container(), [&](ContainerContents& contents) {
    ContainerKey* stored = contents.Find(spec);
    if (stored == nullptr) stored = &contents.keys.emplace_back();
    stored->spec = spec;
    stored->exportable = exportable;
    StoreKeyPair(provider, key.get(), algorithm, *stored);
    stored->certificate.clear();
  });
  ContainerKeyPlace place{provider.containers(), *provider.container(), spec, provider.pending()};
  return std::make_shared<AsymmetricKey>(std::move(key), algorithm, exportable, std::move(place),
                                         std::vector<BYTE>{});
}

std::shared_ptr<AsymmetricKey> GenerateKeyPair(ProviderContext& provider, ALG_ID algorithm,
                                               DWORD flags) {
  Require((flags & kGenKeyOptionMask & ~DWORD{CRYPT_EXPORTABLE}) == 0, NTE_BAD_FLAGS);
  const DWORD requested_bits = flags >> kKeyLengthShift;
  PkeyPtr key = GenerateRsaKey(requested_bits == 0 ? kDefaultRsaBits : requested_bits);
  std::shared_ptr<AsymmetricKey> kept =
      KeepKeyPair(provider, KeySpecOf(algorithm), std::move(key), (flags & CRYPT_EXPORTABLE) != 0);
  // A key made here is the caller's own, not an import's: the container is finished.
  if (provider.pending()) provider.pending()->Settle();
  return kept;
}

bool IsRsaKeyBlob(std::span<const BYTE> blob) noexcept {
  return !blob.empty() && (blob[0] == PUBLICKEYBLOB || blob[0] == PRIVATEKEYBLOB);
}

// A PRIVATEKEYBLOB becomes the key of the key spec its algorithm names; a PUBLICKEYBLOB a
// public key of the handle alone, stored nowhere.
std::shared_ptr<AsymmetricKey> ImportRsaKey(ProviderContext& provider, std::span<const BYTE> blob,
                                            HCRYPTKEY wrapping, bool exportable) {
  // Blobs encrypted under another key are not served.
  Require(wrapping == 0, NTE_BAD_KEY);
  RsaKeyBlob read = ReadRsaKeyBlob(blob);
  if (read.type == PUBLICKEYBLOB) {
    return std::make_shared<AsymmetricKey>(std::move(read.key), read.algorithm, exportable,
                                           std::nullopt, std::vector<BYTE>{});
  }
  return KeepKeyPair(provider, KeySpecOf(read.algorithm), std::move(read.key), exportable);
}

void ExportRsaKey(const AsymmetricKey& key, DWORD blob_type, BYTE* pbData, DWORD* pdwDataLen) {
  DWORD size = 0;
  if (blob_type == PUBLICKEYBLOB) {
    size = RsaPublicKeyBlobSize(key.bits());
  } else {
    Require(blob_type == PRIVATEKEYBLOB, NTE_BAD_TYPE);
    Require(key.has_private_key() && key.exportable(), NTE_BAD_KEY_STATE);
    size = RsaPrivateKeyBlobSize(key.bits());
  }
  if (!HasRoomFor(size, pbData, pdwDataLen)) return;
  const std::span<BYTE> out(pbData, size);
  if (blob_type == PUBLICKEYBLOB) {
    WriteRsaPublicKeyBlob(key.key(), key.algorithm(), out);
  } else {
    // The handle alone has no context: its key goes by the context it was taken from.
    WriteRsaPrivateKeyBlob(key.KeyPair(key.context_prompt()).get(), key.algorithm(), out);
  }
  *pdwDataLen = size;
}

void GetRsaKeyParameter(const AsymmetricKey& key, DWORD parameter, BYTE* pbData,
                        DWORD* pdwDataLen) {
  switch (parameter) {
    case KP_ALGID:
      return WriteDwordParameter(key.algorithm(), pbData, pdwDataLen);
    case KP_BLOCKLEN:
    case KP_KEYLEN:
      return WriteDwordParameter(key.bits(), pbData, pdwDataLen);
    case KP_CERTIFICATE:
      return WriteParameter(key.Certificate(), pbData, pdwDataLen);
    default:
      throw PlatformError(NTE_BAD_TYPE);
  }
}

void GetSymmetricKeyParameter(const SymmetricKey& key, DWORD parameter, BYTE* pbData,
                              DWORD* pdwDataLen) {
  const CipherAlgorithm& algorithm = key.algorithm();
  switch (parameter) {
    case KP_ALGID:
      return WriteDwordParameter(algorithm.id, pbData, pdwDataLen);
    case KP_BLOCKLEN:
      return WriteDwordParameter(algorithm.block_bits(), pbData, pdwDataLen);
    case KP_KEYLEN:
      return WriteDwordParameter(algorithm.key_bits(), pbData, pdwDataLen);
    case KP_MODE:
      return WriteDwordParameter(CRYPT_MODE_CBC, pbData, pdwDataLen);
    case KP_PADDING:
      return WriteDwordParameter(PKCS5_PADDING, pbData, pdwDataLen);
    case KP_IV:
      return WriteInitialVector(key, pbData, pdwDataLen);
    default:
      throw PlatformError(NTE_BAD_TYPE);
  }
}

// The block-cipher key behind `handle`, or null when it names none (it may name an RSA key).
std::shared_ptr<SymmetricKey> FindSymmetricKey(HCRYPTKEY handle) {
  return std::static_pointer_cast<SymmetricKey>(
      ProcessHandles().Find(handle, SymmetricKey::kHandleKind));
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

CRYPTOAPI_API BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                                         HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey) {
  return RunEntryPoint([&] {
    Require(pbData != nullptr && phKey != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    Require((dwFlags & ~DWORD{CRYPT_EXPORTABLE}) == 0, NTE_BAD_FLAGS);
    const std::span<const BYTE> blob(pbData, dwDataLen);
    const bool exportable = (dwFlags & CRYPT_EXPORTABLE) != 0;
    if (IsRsaKeyBlob(blob)) {
      *phKey = AddHandle(ImportRsaKey(*provider, blob, hPubKey, exportable));
    } else {
      *phKey = AddHandle(ImportPlaintextKey(*provider, blob, hPubKey, exportable));
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags,
                                      HCRYPTKEY* phKey) {
  return RunEntryPoint([&] {
    Require(phKey != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    if (IsRsaKeyAlgorithm(Algid)) {
      *phKey = AddHandle(GenerateKeyPair(*provider, Algid, dwFlags));
      return;
    }
    const CipherAlgorithm algorithm = FindCipherAlgorithm(Algid, *provider);
    Require((dwFlags & kGenKeyOptionMask & ~DWORD{CRYPT_EXPORTABLE}) == 0, NTE_BAD_FLAGS);
    RequireKeyLength(dwFlags, algorithm);
    *phKey = AddHandle(GenerateKey(algorithm, (dwFlags & CRYPT_EXPORTABLE) != 0));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  bool found = true;
  const BOOL succeeded = RunEntryPoint([&] {
    Require(phUserKey != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    std::shared_ptr<AsymmetricKey> key = UserKey(*provider, dwKeySpec);
    if (!key) {
      found = false;
      return;
    }
    *phUserKey = AddHandle(std::move(key));
  });
  return succeeded && !found ? FailWith(NTE_NO_KEY) : succeeded;
}

CRYPTOAPI_API BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType,
                                         DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
  return RunEntryPoint([&] {
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<SymmetricKey> symmetric = FindSymmetricKey(hKey);
    const std::shared_ptr<AsymmetricKey> asymmetric =
        symmetric ? nullptr : LookUpHandle<AsymmetricKey>(hKey);
    if (symmetric) Require(dwBlobType == PLAINTEXTKEYBLOB, NTE_BAD_TYPE);
    Require(hExpKey == 0, NTE_BAD_KEY);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    if (asymmetric) return ExportRsaKey(*asymmetric, dwBlobType, pbData, pdwDataLen);
    ExportPlaintextKey(*symmetric, pbData, pdwDataLen);
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData,
                                           DWORD* pdwDataLen, DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    if (const std::shared_ptr<SymmetricKey> symmetric = FindSymmetricKey(hKey)) {
      Require(dwFlags == 0, NTE_BAD_FLAGS);
      return GetSymmetricKeyParameter(*symmetric, dwParam, pbData, pdwDataLen);
    }
    const std::shared_ptr<AsymmetricKey> asymmetric = LookUpHandle<AsymmetricKey>(hKey);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    GetRsaKeyParameter(*asymmetric, dwParam, pbData, pdwDataLen);
  });
}

CRYPTOAPI_API BOOL WINAPI CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData,
                                           DWORD dwFlags) {
  return RunEntryPoint([&] {
    // Block-cipher keys keep their defaults: no parameter of theirs is set here.
    Require(FindSymmetricKey(hKey) == nullptr, NTE_BAD_TYPE);
    const std::shared_ptr<AsymmetricKey> key = LookUpHandle<AsymmetricKey>(hKey);
    Require(dwParam == KP_CERTIFICATE, NTE_BAD_TYPE);
    Require(pbData != nullptr, ERROR_INVALID_PARAMETER);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    key->SetCertificate(ReadKeyCertificate(pbData, key->key()));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) {
  return RunEntryPoint([&] {
    if (ProcessHandles().Remove(hKey, SymmetricKey::kHandleKind) != nullptr) return;
    RemoveHandle<AsymmetricKey>(hKey);
  });
}

}  // extern "C"
