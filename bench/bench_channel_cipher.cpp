// The channel's keystream transform per suite, in the engine's block size,
// beside a memcpy of the same bytes and OpenSSL's own OFB mode (the library
// baseline for the same keystream) in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "transports/security/CipherSuites.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/OfbKeystreamTransform.h"

namespace korvi {
namespace {

// The engine's receive loop reads blocks of this size.
constexpr std::size_t kBlock = 16384;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> in(kBlock, 0x5A), out(kBlock);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Memcpy);

void BM_KeystreamTransform(benchmark::State& state) {
  const auto suite = static_cast<uint16_t>(state.range(0));
  const std::vector<uint8_t> key(static_cast<std::size_t>(CipherSuiteKeySize(suite)), 7), iv(32, 9);
  OfbKeystreamTransform transform(CipherSuiteCipher(suite), key, iv);
  std::vector<uint8_t> bytes(kBlock, 0x5A);
  for (auto _ : state) {
    transform.TransformInPlace(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetLabel(std::string(CipherSuiteName(suite)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_KeystreamTransform)->Arg(0x4132)->Arg(0x4134)->Arg(0x3333)->Arg(0x5232);

void BM_OpenSslOfb(benchmark::State& state) {
  const char* names[] = {"AES-128-OFB", "AES-256-OFB", "DES-EDE3-OFB", "RC4"};
  const int keySizes[] = {16, 32, 24, 16};
  const auto which = static_cast<std::size_t>(state.range(0));
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(Crypto().Context, names[which], nullptr);
  const std::vector<uint8_t> key(static_cast<std::size_t>(keySizes[which]), 7), iv(32, 9);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr);
  std::vector<uint8_t> bytes(kBlock, 0x5A);
  int written = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, bytes.data(), &written, bytes.data(), static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetLabel(names[which]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_OpenSslOfb)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
}  // namespace korvi
