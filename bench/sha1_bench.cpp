// SHA-1 one-call digests beside OpenSSL's EVP SHA-1. OpenSSL picks its code path from the CPU;
// run with OPENSSL_ia32cap="~0x20000000000:~0x20000000" to hold it to its plain integer code
// (SSSE3 and the SHA extensions masked), or with ":~0x20000000" to mask only the SHA extensions.
// SHA1(), OpenSSL's one-shot without EVP's dispatch, is deprecated in OpenSSL 3 but is the
// strictest comparison for short messages.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

#include "crypto/sha1/sha1.h"
#include "crypto/sha1/sha1_internal.h"

namespace {

std::vector<uint8_t> message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

using digest_fn = void (*)(sha1_context*, const uint8_t*, uint32_t, uint8_t*);

// The portable path on any processor.
void portable(sha1_context* context, const uint8_t* data, uint32_t length, uint8_t* output) {
  sha1_internal::digest(sha1_internal::sha1_path::portable, context, data, length, output);
}

void BM_Sha1(benchmark::State& state, digest_fn digest) {
  const std::vector<uint8_t> m = message(static_cast<size_t>(state.range(0)));
  uint8_t out[20];
  for (auto _ : state) {
    digest(nullptr, m.data(), static_cast<uint32_t>(m.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslSha1(benchmark::State& state) {
  const std::vector<uint8_t> m = message(static_cast<size_t>(state.range(0)));
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md = EVP_sha1();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, m.data(), m.size());
    EVP_DigestFinal_ex(ctx, out, &length);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslSha1OneShot(benchmark::State& state) {
  const std::vector<uint8_t> m = message(static_cast<size_t>(state.range(0)));
  uint8_t out[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(m.data(), m.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Sha1, automatic, sha1_digest)->Arg(64)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Sha1, portable, portable)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_OpenSslSha1)->Arg(64)->Arg(64 << 10);
BENCHMARK(BM_OpenSslSha1OneShot)->Arg(64)->Arg(64 << 10);
BENCHMARK_MAIN();
