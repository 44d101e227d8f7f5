/*
 * Wraps the library's C exports in functions that take and return C++ values, with nothing or
 * false for failure. Ciphers and hashing work on a provider handle made for that one call and
 * released by its destructor. The import and delete functions at the end pass string objects that
 * the exports take over.
 */
#include "library_client.h"

#include <limits>

#include "QLSignCsp.h"

namespace qlsign::tool {
namespace {

constexpr Cipher kCiphers[] = {{"des", 1, 8}, {"aes", 2, 16}};
constexpr int32_t kMd5 = 1;

// A provider handle for one command, released on every path.
class Provider {
 public:
  Provider() { created_ = CSP_CreatCSPProvHandle(&handle_) == 1; }
  // Destroys the handle only if it was created. Copying is deleted because two owners would
  // destroy it twice.
  ~Provider() {
    if (created_) CSP_DestroyCSPProvHandle(handle_);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  explicit operator bool() const { return created_; }
  CSP_HCRYPTPROV get() const { return handle_; }

 private:
  CSP_HCRYPTPROV handle_ = 0;
  bool created_ = false;
};

class Md5Hash {
 public:
  explicit Md5Hash(const Provider& provider) {
    created_ = CSP_CreatCSPHashHandle(kMd5, provider.get(), &handle_) == 1;
  }
  ~Md5Hash() {
    if (created_) CSP_DestroyCSPHashHandle(handle_);
  }
  Md5Hash(const Md5Hash&) = delete;
  Md5Hash& operator=(const Md5Hash&) = delete;

  explicit operator bool() const { return created_; }
  CSP_HCRYPTHASH get() const { return handle_; }

 private:
  CSP_HCRYPTHASH handle_ = 0;
  bool created_ = false;
};

bool FitsTheInterface(const Bytes& data) {
  // Leaves room for a block of padding in the length that comes back.
  return data.size() < static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 16;
}

template <class CipherExport>
std::optional<Bytes> RunCipher(CipherExport cipherExport, size_t outCapacity, const Cipher& cipher,
                               const Bytes& key, const Bytes& data) {
  // Checked first because the export gets no key length, and the data's length is narrowed to 32
  // bits below.
  if (key.size() != cipher.keyLength || !FitsTheInterface(data)) return std::nullopt;
  Provider provider;
  if (!provider) return std::nullopt;
  // The export is not told how large the buffer is, so the caller's `outCapacity` must cover the
  // most it can write. The length it reports then trims the result.
  Bytes out(outCapacity);
  int32_t outLen = 0;
  if (cipherExport(provider.get(), key.data(), cipher.code, 1, BytesOrEmpty(data),
                   static_cast<int32_t>(data.size()), out.data(), &outLen) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(outLen));
  return out;
}

}  // namespace

// An empty vector may have a null data(), so the exports get the address of a static byte instead,
// along with a length of 0.
const uint8_t* BytesOrEmpty(const Bytes& bytes) {
  static const uint8_t kNoData = 0;
  return bytes.empty() ? &kNoData : bytes.data();
}

std::optional<Cipher> CipherNamed(std::string_view name) {
  for (const Cipher& cipher : kCiphers) {
    if (name == cipher.name) return cipher;
  }
  return std::nullopt;
}

std::optional<std::string> Md5Hex(const Bytes& data) {
  Provider provider;
  if (!provider) return std::nullopt;
  // Declared after the provider and so destroyed before it, as the hash was created on that
  // provider's handle.
  Md5Hash hash(provider);
  if (!hash) return std::nullopt;
  // The export takes an int length: larger inputs go in parts.
  constexpr size_t kPart = size_t{1} << 30;
  const uint8_t* next = BytesOrEmpty(data);
  size_t left = data.size();
  uint8_t digest[32];
  CSP_DWORD digestLength = 0;
  // Strictly greater, so that the last part is left for the closing call, the one that passes 1.
  // Input of 2.5 GiB goes as 1, 1 and 0.5 GiB; exactly 1 GiB or no data at all makes that single
  // call.
  while (left > kPart) {
    if (CSP_HashOperation(hash.get(), next, static_cast<int32_t>(kPart), 0, digest,
                          &digestLength) != 1) {
      return std::nullopt;
    }
    next += kPart;
    left -= kPart;
  }
  if (CSP_HashOperation(hash.get(), next, static_cast<int32_t>(left), 1, digest, &digestLength) !=
      1) {
    return std::nullopt;
  }
  // The digest is taken as text of the reported length, since no terminator is relied on.
  return std::string(reinterpret_cast<const char*>(digest), digestLength);
}

std::optional<Bytes> GenerateKey(const Cipher& cipher) {
  // 16 bytes is the longest key in kCiphers; a DES key is cut to the 8 bytes reported. A cipher
  // with longer keys needs a larger buffer here.
  Bytes key(16);
  CSP_DWORD keyLength = 0;
  if (CSP_GenKey(cipher.code, key.data(), &keyLength) != 1) return std::nullopt;
  key.resize(keyLength);
  return key;
}

std::optional<Bytes> Encrypt(const Cipher& cipher, const Bytes& key, const Bytes& plainText) {
  // Padding adds 1 byte up to a full block: 5 bytes under DES need 8, and 16 bytes under AES need
  // 32. The key length stands in for the block size, which holds for both ciphers listed but not
  // for AES with longer keys.
  const size_t padded = cipher.keyLength * (plainText.size() / cipher.keyLength + 1);
  return RunCipher(CSP_SymmetricEncrypt, padded, cipher, key, plainText);
}

std::optional<Bytes> Decrypt(const Cipher& cipher, const Bytes& key, const Bytes& cipherText) {
  // Removing the padding makes the text no longer, so the cipher text's size is enough room.
  return RunCipher(CSP_SymmetricDecrypt, cipherText.size(), cipher, key, cipherText);
}

}  // namespace qlsign::tool

namespace qlsign::tool {
namespace {

// The most characters a serial text has in a container lookup.
constexpr int32_t kContainerSerialChars = 128;

// A string object of the header's default manager holding `text`; the export takes it over.
CSP_CStringW StringObject(const std::basic_string<CSP_WCHAR>& text) {
  return CSP_CStringW_Make(CSP_StringManager_Default(), text.c_str(),
                           static_cast<int32_t>(text.size()));
}

}  // namespace

bool ImportPfx(const Bytes& pfx, const std::basic_string<CSP_WCHAR>& password,
               const std::basic_string<CSP_WCHAR>& provider) {
  if (pfx.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const CSP_CStringW providerName = StringObject(provider);
  // A null pszData means that the string object could not be made, so the export is not called.
  if (providerName.pszData == nullptr) return false;
  return CSP_ImportEncryptionCart(pfx.data(), static_cast<int32_t>(pfx.size()), password.c_str(),
                                  providerName) == 1;
}

std::optional<std::string> ContainerSerialBySubject(
    const std::optional<std::basic_string<CSP_WCHAR>>& provider,
    const std::basic_string<CSP_WCHAR>& subject) {
  CSP_WCHAR serial[kContainerSerialChars] = {};
  const int32_t length = CSP_GetCertSerialBySubject(provider ? provider->c_str() : nullptr,
                                                    subject.c_str(), serial, kContainerSerialChars);
  // A negative length is the failure; 0 would give an empty serial. The characters are narrowed
  // one by one, which suits a serial made of ASCII.
  if (length < 0) return std::nullopt;
  return std::string(serial, serial + length);
}

bool DeleteSigningContainers(const std::basic_string<CSP_WCHAR>& serial,
                             const std::basic_string<CSP_WCHAR>& provider) {
  const CSP_CStringW serialText = StringObject(serial);
  if (serialText.pszData == nullptr) return false;
  const CSP_CStringW providerName = StringObject(provider);
  if (providerName.pszData == nullptr) {
    // The export that would take over the first string is not reached on this path, so it is
    // released here. After the call below neither string may be released again.
    CSP_CStringW_Release(serialText);
    return false;
  }
  return CSP_DellSignCart(serialText, providerName) == 1;
}

}  // namespace qlsign::tool
