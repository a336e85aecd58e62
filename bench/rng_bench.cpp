// Reseeding generator once seeded: bytes per second with no mixing, and mixing every 64th byte
// with a new entropy block at most once a second (real clock). The bound is one MD5 block per
// eight output bytes, shown by MD5 of 32 bytes per 8 bytes, ours and OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "crypto/random/md5.h"
#include "crypto/random/rng.h"

namespace {

constexpr uint32_t chunk = 4096;

void BM_RngBytes(benchmark::State& state) {
  rng_state g;
  std::memset(&g, 0, sizeof(g));
  g.reseed_interval = static_cast<uint32_t>(state.range(0));
  g.reseed_seconds = static_cast<uint32_t>(state.range(1));
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i * 37 + 1);
  rng_seed(&g, seed, sizeof(seed));
  std::vector<uint8_t> out(chunk);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rng_bytes(&g, out.data(), chunk));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}

// One 32-byte MD5 per 8 output bytes.
void BM_Md5Of32PerEightBytes(benchmark::State& state) {
  uint8_t buffer[32] = {1, 2, 3};
  for (auto _ : state) {
    for (uint32_t i = 0; i < chunk / 8; ++i) md5_digest(nullptr, buffer, 32, buffer);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}

void BM_OpenSslMd5Of32PerEightBytes(benchmark::State& state) {
  uint8_t buffer[32] = {1, 2, 3};
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md = EVP_md5();
  for (auto _ : state) {
    for (uint32_t i = 0; i < chunk / 8; ++i) {
      EVP_DigestInit_ex(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, buffer, 32);
      EVP_DigestFinal_ex(ctx, buffer, &length);
    }
    benchmark::DoNotOptimize(buffer);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}

}  // namespace

BENCHMARK(BM_RngBytes)->Args({0, 0})->Args({64, 1})->MinTime(2.0);
BENCHMARK(BM_Md5Of32PerEightBytes);
BENCHMARK(BM_OpenSslMd5Of32PerEightBytes);
BENCHMARK_MAIN();
