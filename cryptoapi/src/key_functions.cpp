// CryptImportKey, CryptGenKey, CryptExportKey, CryptGetKeyParam and CryptDestroyKey.
#include <array>
#include <memory>

#include <openssl/crypto.h>

#include "cipher_algorithms.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "key_generation.h"
#include "parameter_output.h"
#include "plaintext_key_blob.h"
#include "platform_error.h"
#include "process_handles.h"
#include "provider_context.h"
#include "symmetric_key.h"

namespace cryptoapi {

namespace {

constexpr DWORD kKeyLengthShift = 16;
// The option flags are the lower 16 bits, tested apart from the key length above them.
constexpr DWORD kGenKeyOptionMask = 0xFFFF;

std::shared_ptr<SymmetricKey> ImportPlaintextKey(const ProviderContext& provider,
                                                 std::span<const BYTE> blob, HCRYPTKEY wrapping,
                                                 bool exportable) {
  // Read before the wrapping key is looked at, so an error in the blob is reported ahead of
  // NTE_BAD_KEY.
  const PlaintextKey plain = ReadPlaintextKeyBlob(blob);
  // A plaintext blob is not wrapped by any key.
  Require(wrapping == 0, NTE_BAD_KEY);
  const CipherAlgorithm algorithm = FindCipherAlgorithm(plain.algorithm, provider);
  // The key carried by the blob has to fill the cipher's one key length exactly; it is neither
  // padded nor cut.
  Require(plain.key.size() == algorithm.key_bytes, NTE_BAD_DATA);
  return std::make_shared<SymmetricKey>(algorithm, plain.key, exportable);
}

// The upper half of CryptGenKey's flags asks for a key length in bits; 0 takes the default, and
// each cipher here has exactly one length.
void RequireKeyLength(DWORD flags, const CipherAlgorithm& algorithm) {
  // Flags of 0x01000001, for example, give 0x0100, a request for 256 bits; the 1 in the lower half
  // is CRYPT_EXPORTABLE and is shifted out.
  const DWORD bits = flags >> kKeyLengthShift;
  Require(bits == 0 || bits == algorithm.key_bits(), NTE_BAD_FLAGS);
}

std::shared_ptr<SymmetricKey> GenerateKey(const CipherAlgorithm& algorithm, bool exportable) {
  // The destructor clears the whole array on each way out of the function, also when generating
  // the bytes or making the key object throws. OPENSSL_cleanse is used because a plain memset of a
  // dying object may be optimised away.
  struct WipedKey {
    std::array<BYTE, CipherAlgorithm::kMaxKeyBytes> bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } key;
  // The array is sized for the longest key; only the part this cipher uses is filled and handed
  // on.
  const std::span<BYTE> bytes = std::span<BYTE>(key.bytes).first(algorithm.key_bytes);
  GenerateKeyBytes(algorithm, bytes);
  return std::make_shared<SymmetricKey>(algorithm, bytes, exportable);
}

void ExportPlaintextKey(const SymmetricKey& key, BYTE* pbData, DWORD* pdwDataLen) {
  // Checked ahead of the size, so a key that is not exportable refuses even a size query.
  Require(key.exportable(), NTE_BAD_KEY_STATE);
  const DWORD size = PlaintextKeyBlobSize(key.algorithm().key_bytes);
  // Key bytes go out only when the whole blob fits; otherwise the function ends without touching
  // them.
  if (!HasRoomFor(size, pbData, pdwDataLen)) return;
  // The span is the blob's exact size, not the capacity the caller gave. That capacity is still in
  // *pdwDataLen here and is replaced by the size only after the blob is written.
  WritePlaintextKeyBlob(key.algorithm().id, key.key_bytes(), std::span<BYTE>(pbData, size));
  *pdwDataLen = size;
}

void WriteInitialVector(const SymmetricKey& key, BYTE* pbData, DWORD* pdwDataLen) {
  // Keys keep the default IV of all zeros; no call here sets another.
  const std::array<BYTE, CipherAlgorithm::kMaxBlockBytes> zeros{};
  // The IV is one cipher block long, so the array of the largest block size is cut to it: 16 bytes
  // for AES, for example.
  WriteParameter(std::span<const BYTE>(zeros).first(key.algorithm().block_bytes), pbData,
                 pdwDataLen);
}

}  // namespace

}  // namespace cryptoapi

using namespace cryptoapi;

extern "C" {

// The new handle is stored as the last step, so a call that fails leaves *phKey as it was.
CRYPTOAPI_API BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen,
                                         HCRYPTKEY hPubKey, DWORD dwFlags, HCRYPTKEY* phKey) {
  return RunEntryPoint([&] {
    Require(pbData != nullptr && phKey != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    // CRYPT_EXPORTABLE is the one flag accepted; any other bit fails the call before the blob is
    // read.
    Require((dwFlags & ~DWORD{CRYPT_EXPORTABLE}) == 0, NTE_BAD_FLAGS);
    *phKey = AddHandle(ImportPlaintextKey(*provider, std::span<const BYTE>(pbData, dwDataLen),
                                          hPubKey, (dwFlags & CRYPT_EXPORTABLE) != 0));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags,
                                      HCRYPTKEY* phKey) {
  return RunEntryPoint([&] {
    Require(phKey != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<ProviderContext> provider = LookUpHandle<ProviderContext>(hProv);
    // Found before the flags are checked, because the key length they may ask for is compared with
    // this cipher's.
    const CipherAlgorithm algorithm = FindCipherAlgorithm(Algid, *provider);
    // The mask leaves the upper half out of this test, since those bits are a length and not
    // options; RequireKeyLength checks them next.
    Require((dwFlags & kGenKeyOptionMask & ~DWORD{CRYPT_EXPORTABLE}) == 0, NTE_BAD_FLAGS);
    RequireKeyLength(dwFlags, algorithm);
    *phKey = AddHandle(GenerateKey(algorithm, (dwFlags & CRYPT_EXPORTABLE) != 0));
  });
}

CRYPTOAPI_API BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType,
                                         DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
  return RunEntryPoint([&] {
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<SymmetricKey> key = LookUpHandle<SymmetricKey>(hKey);
    Require(dwBlobType == PLAINTEXTKEYBLOB, NTE_BAD_TYPE);
    // A plaintext blob is not encrypted, so a key to wrap it with is refused rather than ignored.
    Require(hExpKey == 0, NTE_BAD_KEY);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    ExportPlaintextKey(*key, pbData, pdwDataLen);
  });
}

CRYPTOAPI_API BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData,
                                           DWORD* pdwDataLen, DWORD dwFlags) {
  return RunEntryPoint([&] {
    Require(pdwDataLen != nullptr, ERROR_INVALID_PARAMETER);
    const std::shared_ptr<SymmetricKey> key = LookUpHandle<SymmetricKey>(hKey);
    Require(dwFlags == 0, NTE_BAD_FLAGS);
    const CipherAlgorithm& algorithm = key->algorithm();
    // Block and key lengths are reported in bits, though the cipher's sizes are also kept in
    // bytes: an AES block of 16 bytes reads as 128.
    switch (dwParam) {
      case KP_ALGID:
        return WriteDwordParameter(algorithm.id, pbData, pdwDataLen);
      case KP_BLOCKLEN:
        return WriteDwordParameter(algorithm.block_bits(), pbData, pdwDataLen);
      case KP_KEYLEN:
        return WriteDwordParameter(algorithm.key_bits(), pbData, pdwDataLen);
      case KP_MODE:
        // Mode and padding are constants here, not state of the key, so each key reports CBC with
        // PKCS5 padding.
        return WriteDwordParameter(CRYPT_MODE_CBC, pbData, pdwDataLen);
      case KP_PADDING:
        return WriteDwordParameter(PKCS5_PADDING, pbData, pdwDataLen);
      case KP_IV:
        return WriteInitialVector(*key, pbData, pdwDataLen);
      default:
        throw PlatformError(NTE_BAD_TYPE);
    }
  });
}

CRYPTOAPI_API BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) {
  // A call in another thread that has already looked the key up holds its own shared_ptr, so the
  // object outlives the handle until that call ends.
  return RunEntryPoint([&] { RemoveHandle<SymmetricKey>(hKey); });
}

}  // extern "C"
