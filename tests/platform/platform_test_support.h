// Helpers for tests of the platform's provider calls, written against CryptoAPI names only, so
// that the same sources run on POSIX against cryptoapi/ and on Windows (or Wine) against advapi32.
#ifndef QLSIGN_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H
#define QLSIGN_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H

#include <cstddef>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/expect_fails_with.h"
#include "common/hex.h"

#include "platform/owners.h"
#include "platform/platform.h"

// A wide literal of the platform's wide character type.
#ifdef _WIN32
#define PLATFORM_TEXT(text) L"" text
#else
#define PLATFORM_TEXT(text) u"" text
#endif

namespace qlsign::test {

using Bytes = std::vector<BYTE>;
using platform::ScopedHCRYPTHASH;
using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;

inline Bytes AsBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A verification context (no key container) of the type's default provider; 0 on failure.
inline ScopedHCRYPTPROV AcquireVerifyContext(DWORD provider_type) {
  HCRYPTPROV provider = 0;
  EXPECT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, provider_type, CRYPT_VERIFYCONTEXT))
      << "last error " << GetLastError();
  return ScopedHCRYPTPROV(provider);
}

// A PLAINTEXTKEYBLOB in the platform's layout: BLOBHEADER, DWORD key length, key bytes, padded
// with zeros to `total_size` bytes when that is larger.
inline Bytes PlaintextKeyBlob(DWORD algorithm, const Bytes& key, std::size_t total_size = 0) {
  const auto dword = [](Bytes& out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
  };
  Bytes blob = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0};
  dword(blob, algorithm);
  dword(blob, static_cast<DWORD>(key.size()));
  blob.insert(blob.end(), key.begin(), key.end());
  if (blob.size() < total_size) blob.resize(total_size, 0);
  return blob;
}

// Imports `key` as an exportable plaintext key; 0 on failure.
inline ScopedHCRYPTKEY ImportKey(HCRYPTPROV provider, DWORD algorithm, const Bytes& key) {
  const Bytes blob = PlaintextKeyBlob(algorithm, key, 44);
  HCRYPTKEY handle = 0;
  EXPECT_TRUE(CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0,
                             CRYPT_EXPORTABLE, &handle))
      << "last error " << GetLastError();
  return ScopedHCRYPTKEY(handle);
}

inline DWORD DwordParameterOfKey(HCRYPTKEY key, DWORD parameter) {
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_TRUE(CryptGetKeyParam(key, parameter, reinterpret_cast<BYTE*>(&value), &size, 0));
  EXPECT_EQ(size, sizeof value);
  return value;
}

// The test keys of the known-answer vectors.
inline const Bytes& DesTestKey() {
  static const Bytes key = FromHex("133457799bbcdff1");
  return key;
}

inline const Bytes& AesTestKey() {
  static const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  return key;
}

// Deletes the container `name` of the default provider (null: the user's default) when it exists.
inline void DeleteContainer(LPCWSTR name) {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, name, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

// A container of the default provider made for one test and deleted after it, whatever the test
// left.
class Container {
 public:
  explicit Container(LPCWSTR name) : name_(name) {
    DeleteContainer(name_);
    HCRYPTPROV provider = 0;
    EXPECT_TRUE(CryptAcquireContextW(&provider, name_, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
        << "last error " << std::hex << GetLastError();
    provider_.reset(provider);
  }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container() {
    provider_.reset();
    DeleteContainer(name_);
  }
  [[nodiscard]] HCRYPTPROV get() const noexcept { return provider_.get(); }
  [[nodiscard]] LPCWSTR name() const noexcept { return name_; }

 private:
  LPCWSTR name_;
  ScopedHCRYPTPROV provider_;
};

inline ScopedHCRYPTKEY ImportKey(HCRYPTPROV provider, const Bytes& blob, DWORD flags) {
  HCRYPTKEY key = 0;
  EXPECT_TRUE(
      CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, flags, &key))
      << std::hex << GetLastError();
  return ScopedHCRYPTKEY(key);
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H
