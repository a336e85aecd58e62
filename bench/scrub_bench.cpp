// What scrubbing the stack costs the public routines that handle secrets: the scrub itself at the
// sizes the routines use, and the routines on short inputs, where it weighs most, beside OpenSSL's
// digests in the same run (which do not scrub). Built from a tree without the scrubbing, the same
// program gives the figures before it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/random/md5.h"
#include "crypto/random/rng.h"
#include "crypto/secret.h"
#include "crypto/sha1/sha1.h"
#include "keys/crypto_key.h"
#include "keys/message_digest.h"

namespace {

std::vector<uint8_t> message(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_BurnStack(benchmark::State& state) {
  for (auto _ : state) {
    tz_burn_stack(static_cast<size_t>(state.range(0)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BurnStack)->Arg(2048)->Arg(4096)->Arg(8192);

void BM_Md5(benchmark::State& state) {
  std::vector<uint8_t> data = message(static_cast<size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    md5_digest(nullptr, data.data(), static_cast<uint32_t>(data.size()), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Md5)->Arg(32)->Arg(1024);

void BM_Sha1(benchmark::State& state) {
  std::vector<uint8_t> data = message(static_cast<size_t>(state.range(0)));
  uint8_t out[20];
  for (auto _ : state) {
    sha1_digest(nullptr, data.data(), static_cast<uint32_t>(data.size()), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Sha1)->Arg(32)->Arg(1024);

void BM_OpenSslDigest(benchmark::State& state, const EVP_MD* md) {
  std::vector<uint8_t> data = message(static_cast<size_t>(state.range(0)));
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_OpenSslDigest, md5, EVP_md5())->Arg(32)->Arg(1024);
BENCHMARK_CAPTURE(BM_OpenSslDigest, sha1, EVP_sha1())->Arg(32)->Arg(1024);

// Seeded from caller bytes, with no mixing: the generator alone, never the clock.
void BM_RngBytes(benchmark::State& state) {
  rng_state generator{};
  const std::vector<uint8_t> seed = message(32);
  rng_seed(&generator, seed.data(), 32);
  std::vector<uint8_t> out(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    rng_bytes(&generator, out.data(), static_cast<uint32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RngBytes)->Arg(8)->Arg(64)->Arg(1024);

struct Key {
  ShaDigest sha;
  TripleDesKey key{&sha};
  Key() {
    auto* bytes = static_cast<uint8_t*>(std::malloc(24));
    for (int i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(0x5B * i + 3);
    key.set_key_bytes(bytes);
    key.set_key_length(24);
  }
};

// 24 bytes: a signature's worth.
void BM_KeyEncrypt(benchmark::State& state) {
  Key k;
  const std::vector<uint8_t> data = message(24);
  for (auto _ : state) {
    uint32_t n = 0;
    uint8_t* out = nullptr;
    k.key.encrypt(24, data.data(), &n, &out);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}
BENCHMARK(BM_KeyEncrypt);

void BM_KeySignVerify(benchmark::State& state) {
  Key k;
  const std::vector<uint8_t> data = message(29);
  for (auto _ : state) {
    uint32_t n = 0;
    uint8_t* signature = nullptr;
    k.key.sign(29, data.data(), &n, &signature);
    benchmark::DoNotOptimize(k.key.verify(29, data.data(), n, signature));
    std::free(signature);
  }
}
BENCHMARK(BM_KeySignVerify);

void BM_ShaDigestObject(benchmark::State& state) {
  ShaDigest sha;
  const std::vector<uint8_t> data = message(32);
  for (auto _ : state) {
    uint32_t n = 0;
    uint8_t* out = nullptr;
    sha.digest(32, data.data(), &n, &out);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}
BENCHMARK(BM_ShaDigestObject);

}  // namespace

BENCHMARK_MAIN();
