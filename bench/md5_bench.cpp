// MD5 in one call, beside OpenSSL's EVP MD5 in the same run, on a short and a long message.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "crypto/random/md5.h"

namespace {

// Byte i is i * 131 + 7 cut to eight bits: 7, 138, then 269 - 256 = 13. The input depends on
// length alone, so both benchmarks hash the same bytes.
std::vector<uint8_t> message(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_Md5(benchmark::State& state) {
  std::vector<uint8_t> data = message(static_cast<size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    md5_digest(nullptr, data.data(), static_cast<uint32_t>(data.size()), out);
    // Marks the digest as used and memory as changed, so the compiler can't drop the call or move
    // it out of the loop.
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(64 << 10);

void BM_OpenSslMd5(benchmark::State& state) {
  std::vector<uint8_t> data = message(static_cast<size_t>(state.range(0)));
  uint8_t out[16];
  unsigned int n = 0;
  // Fetched once before the loop, which leaves the lookup out of the timing.
  const EVP_MD* md5 = EVP_md5();
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &n, md5, nullptr);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
