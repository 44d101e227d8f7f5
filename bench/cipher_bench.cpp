// DES and AES-128 through the cipher exports beside one EVP message each, cipher fetched per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "QLSignCsp.h"
#include "openssl_baseline.h"

namespace {

using qlsign::bench::Bytes;
using qlsign::bench::CipherMessage;
using qlsign::bench::Pattern;

// Times encryption and decryption of one whole message per iteration, in pairs that share key,
// input size and loop shape, so their rates can be compared. The BM_ functions only pick a
// direction and a cipher; LibraryCipher and OpenSslCipher do the work. For decryption both sides
// get their input from LibraryCipherText, made before the timed loop. The provider handle is also
// opened before the loop and destroyed after it, so its cost stays out of the figures.
constexpr uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                              0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Both members must name the same algorithm: OpenSslCipher<false> decrypts by openSslName what the
// library encrypted by code.
struct Cipher {
  int32_t code;
  const char* openSslName;
};
constexpr Cipher kDes{1, "DES-CBC"};
constexpr Cipher kAes{2, "AES-128-CBC"};

Bytes LibraryCipherText(const Bytes& plain, int32_t code) {
  CSP_HCRYPTPROV provider = 0;
  CSP_CreatCSPProvHandle(&provider);
  // Leaves room for a full block of padding: 4096 bytes of AES plaintext can grow to 4112.
  Bytes out(plain.size() + 16);
  int32_t outLen = 0;
  CSP_SymmetricEncrypt(provider, kKey, code, 1, plain.data(), static_cast<int32_t>(plain.size()),
                       out.data(), &outLen);
  CSP_DestroyCSPProvHandle(provider);
  // Cuts off the unused tail, which would otherwise be decrypted as ciphertext.
  out.resize(static_cast<size_t>(outLen));
  return out;
}

template <bool kEncrypt>
void LibraryCipher(benchmark::State& state, Cipher cipher) {
  const Bytes plain = Pattern(static_cast<size_t>(state.range(0)));
  const Bytes in = kEncrypt ? plain : LibraryCipherText(plain, cipher.code);
  const auto cipherExport = kEncrypt ? CSP_SymmetricEncrypt : CSP_SymmetricDecrypt;
  CSP_HCRYPTPROV provider = 0;
  CSP_CreatCSPProvHandle(&provider);
  Bytes out(in.size() + 16);
  int32_t outLen = 0;
  for (auto _ : state) {
    if (cipherExport(provider, kKey, cipher.code, 1, in.data(), static_cast<int32_t>(in.size()),
                     out.data(), &outLen) != 1) {
      // The message marks the run as failed, but the loop still has to be left by hand.
      state.SkipWithError("the export failed");
      break;
    }
    // Makes the compiler treat the output as read, so the writes to it can't be dropped.
    benchmark::ClobberMemory();
  }
  CSP_DestroyCSPProvHandle(provider);
  // Counts plaintext bytes in both directions, so padding doesn't raise the decryption rate.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <bool kEncrypt>
void OpenSslCipher(benchmark::State& state, Cipher cipher) {
  const Bytes plain = Pattern(static_cast<size_t>(state.range(0)));
  const Bytes in = kEncrypt ? plain : LibraryCipherText(plain, cipher.code);
  Bytes out(in.size() + 16);
  for (auto _ : state) {
    if (CipherMessage(cipher.openSslName, kKey, kEncrypt ? 1 : 0, in, out.data()) < 0) {
      state.SkipWithError("OpenSSL failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AesEncrypt_Library(benchmark::State& state) {
  LibraryCipher<true>(state, kAes);
}
void BM_AesEncrypt_OpenSsl(benchmark::State& state) {
  OpenSslCipher<true>(state, kAes);
}
void BM_AesDecrypt_Library(benchmark::State& state) {
  LibraryCipher<false>(state, kAes);
}
void BM_AesDecrypt_OpenSsl(benchmark::State& state) {
  OpenSslCipher<false>(state, kAes);
}
void BM_DesEncrypt_Library(benchmark::State& state) {
  LibraryCipher<true>(state, kDes);
}
void BM_DesEncrypt_OpenSsl(benchmark::State& state) {
  OpenSslCipher<true>(state, kDes);
}
void BM_DesDecrypt_Library(benchmark::State& state) {
  LibraryCipher<false>(state, kDes);
}
void BM_DesDecrypt_OpenSsl(benchmark::State& state) {
  OpenSslCipher<false>(state, kDes);
}

// Setup per call weighs more at 4096 bytes than at 1 << 20 (1,048,576).
BENCHMARK(BM_AesEncrypt_Library)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_AesEncrypt_OpenSsl)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_AesDecrypt_Library)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_AesDecrypt_OpenSsl)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_DesEncrypt_Library)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_DesEncrypt_OpenSsl)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_DesDecrypt_Library)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_DesDecrypt_OpenSsl)->Arg(4096)->Arg(1 << 20);

}  // namespace
