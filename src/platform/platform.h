// The one way the library reaches the platform: the real CryptoAPI on Windows, the subset of
// cryptoapi/ elsewhere. Names, types and constants are the platform's on both.
#ifndef QLSIGN_PLATFORM_PLATFORM_H
#define QLSIGN_PLATFORM_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <cryptoapi.h>
#endif

#endif  // QLSIGN_PLATFORM_PLATFORM_H
