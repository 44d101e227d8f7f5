// Key generation beside RAND_bytes of the key's length, and the cost of a provider handle.
#include <benchmark/benchmark.h>

#include <array>

#include <openssl/rand.h>

#include "QLSignCsp.h"

namespace {

void BM_GenKey_Library(benchmark::State& state) {
  std::array<uint8_t, 16> key{};
  CSP_DWORD keyLength = 0;
  const auto cipher = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    if (CSP_GenKey(cipher, key.data(), &keyLength) != 1) {
      state.SkipWithError("CSP_GenKey failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

// The argument is the cipher code: 1 = DES (8 bytes), 2 = AES-128 (16 bytes).
void BM_GenKey_OpenSsl(benchmark::State& state) {
  std::array<uint8_t, 16> key{};
  const int length = state.range(0) == 1 ? 8 : 16;
  for (auto _ : state) {
    RAND_bytes(key.data(), length);
    benchmark::ClobberMemory();
  }
}

void BM_ProviderHandle_Library(benchmark::State& state) {
  for (auto _ : state) {
    CSP_HCRYPTPROV provider = 0;
    CSP_CreatCSPProvHandle(&provider);
    CSP_DestroyCSPProvHandle(provider);
    benchmark::DoNotOptimize(provider);
  }
}

BENCHMARK(BM_GenKey_Library)->Arg(1)->Arg(2);
BENCHMARK(BM_GenKey_OpenSsl)->Arg(1)->Arg(2);
BENCHMARK(BM_ProviderHandle_Library);

}  // namespace
