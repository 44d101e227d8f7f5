// Platform calls that the key-container tests of both hosts make, each checked as it goes.
#ifndef QLSIGN_TESTS_COMMON_KEY_CONTAINER_CALLS_H
#define QLSIGN_TESTS_COMMON_KEY_CONTAINER_CALLS_H

#include <ios>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <cryptoapi.h>
#endif

namespace qlsign::test {

// The buffer the library's container scan names containers in.
inline constexpr DWORD kContainerNameBuffer = 128;

// The key as a blob of `type`: a size query, then the export.
inline std::vector<BYTE> Export(HCRYPTKEY key, DWORD type) {
  DWORD size = 0;
  EXPECT_TRUE(CryptExportKey(key, 0, type, 0, nullptr, &size)) << std::hex << GetLastError();
  std::vector<BYTE> blob(size);
  EXPECT_TRUE(CryptExportKey(key, 0, type, 0, blob.data(), &size)) << std::hex << GetLastError();
  blob.resize(size);
  return blob;
}

inline DWORD DwordParameter(HCRYPTKEY key, DWORD parameter) {
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_TRUE(CryptGetKeyParam(key, parameter, reinterpret_cast<BYTE*>(&value), &size, 0));
  EXPECT_EQ(size, sizeof value);
  return value;
}

// Every name PP_ENUMCONTAINERS gives from CRYPT_FIRST to its end, in the scan's buffer.
inline std::vector<std::string> Enumerate(HCRYPTPROV provider) {
  std::vector<std::string> names;
  BYTE buffer[kContainerNameBuffer];
  DWORD size = sizeof buffer;
  for (DWORD flags = CRYPT_FIRST;
       CryptGetProvParam(provider, PP_ENUMCONTAINERS, buffer, &size, flags);
       flags = CRYPT_NEXT, size = sizeof buffer) {
    names.emplace_back(reinterpret_cast<const char*>(buffer));
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
  return names;
}

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_COMMON_KEY_CONTAINER_CALLS_H
