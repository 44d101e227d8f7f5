// MD5 through CSP_HashOperation beside EVP_Digest with the digest fetched once plus hex text.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "QLSignCsp.h"
#include "openssl_baseline.h"

namespace {

using qlsign::bench::Bytes;
using qlsign::bench::Pattern;

// Measures MD5 in two ways: the Finish pair times the digest call with its setup kept out of the
// loop, and the Life pair puts setup and teardown inside it. On the library side a hash handle
// gets one finishing call and is then replaced, so BM_Md5Finish_Library draws on a stock of
// handles that it refills with the clock stopped. OpenSslDigestHex does the digest and hex work
// for both OpenSSL benchmarks.
constexpr char kHexDigits[] = "0123456789abcdef";

// The caller keeps ownership of md5 and provides two characters per digest byte: 32 for MD5's 16
// bytes, with no terminator written.
void OpenSslDigestHex(const Bytes& data, EVP_MD* md5, uint8_t* text) {
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, md5, nullptr);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: 0x9e gives '9', then 'e'.
    text[2 * i] = static_cast<uint8_t>(kHexDigits[digest[i] >> 4]);
    text[2 * i + 1] = static_cast<uint8_t>(kHexDigits[digest[i] & 0x0F]);
  }
}

// One finishing call on a fresh hash; the hashes are made outside the timing, in batches.
void BM_Md5Finish_Library(benchmark::State& state) {
  const Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  CSP_HCRYPTPROV provider = 0;
  CSP_CreatCSPProvHandle(&provider);
  // Stopping and restarting the clock has a cost of its own; this spreads it over 512 iterations.
  constexpr size_t kBatch = 512;
  std::vector<CSP_HCRYPTHASH> hashes(kBatch);
  std::array<uint8_t, 32> digestOut{};
  CSP_DWORD digestOutLen = 0;
  // Starting at the end of the batch makes the first iteration fill it.
  size_t next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      for (CSP_HCRYPTHASH& hash : hashes) {
        // Releases the used handle before its slot is overwritten; in the first round the slots
        // still hold zero.
        CSP_DestroyCSPHashHandle(hash);
        CSP_CreatCSPHashHandle(1, provider, &hash);
      }
      next = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(CSP_HashOperation(hashes[next++], data.data(),
                                               static_cast<int32_t>(data.size()), 1,
                                               digestOut.data(), &digestOutLen));
    benchmark::ClobberMemory();
  }
  // Covers handles the last batch never used: after 600 iterations, 424 of them. They go before
  // the provider they were created on.
  for (CSP_HCRYPTHASH hash : hashes) CSP_DestroyCSPHashHandle(hash);
  CSP_DestroyCSPProvHandle(provider);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Md5Finish_OpenSsl(benchmark::State& state) {
  const Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  // Fetched once here, so the loop doesn't pay for the algorithm lookup.
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  std::array<uint8_t, 32> text{};
  for (auto _ : state) {
    OpenSslDigestHex(data, md5, text.data());
    benchmark::ClobberMemory();
  }
  EVP_MD_free(md5);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A whole digest life: create the hash, one finishing call, destroy.
void BM_Md5Life_Library(benchmark::State& state) {
  const Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  CSP_HCRYPTPROV provider = 0;
  CSP_CreatCSPProvHandle(&provider);
  std::array<uint8_t, 32> digestOut{};
  CSP_DWORD digestOutLen = 0;
  for (auto _ : state) {
    CSP_HCRYPTHASH hash = 0;
    CSP_CreatCSPHashHandle(1, provider, &hash);
    CSP_HashOperation(hash, data.data(), static_cast<int32_t>(data.size()), 1, digestOut.data(),
                      &digestOutLen);
    CSP_DestroyCSPHashHandle(hash);
    benchmark::ClobberMemory();
  }
  CSP_DestroyCSPProvHandle(provider);
}

void BM_Md5Life_OpenSsl(benchmark::State& state) {
  const Bytes data = Pattern(static_cast<size_t>(state.range(0)));
  std::array<uint8_t, 32> text{};
  for (auto _ : state) {
    // Fetching and freeing belong to the timed life here, as the counterpart of creating and
    // destroying a hash handle.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    OpenSslDigestHex(data, md5, text.data());
    EVP_MD_free(md5);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Md5Finish_Library)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Md5Finish_OpenSsl)->Arg(64)->Arg(4096)->Arg(1 << 20);
// Padding takes 64 bytes to two MD5 blocks, so little hashing hides the setup cost.
BENCHMARK(BM_Md5Life_Library)->Arg(64);
BENCHMARK(BM_Md5Life_OpenSsl)->Arg(64);

}  // namespace
