// RSA beside OpenSSL in the same run: key generation at 1024 and 2048 bits (kind 16, e = 65537,
// selector 0; one key per iteration, medians over 31 keys, since the time to find primes varies
// widely), and the raw operation at 2048 bits with the CRT private blob and the public blob
// against OpenSSL's unpadded RSA on the same key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/rsa/rsa.h"

namespace {

// A fast, seedable byte source (splitmix64); key generation draws many bytes.
uint64_t source_state = 1;
int next_byte() {
  uint64_t z = (source_state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return static_cast<int>((z ^ (z >> 31)) & 0xFF);
}

constexpr int kind_crt = 16, kind_plain = 17;

void BM_RsaGenerate(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  std::vector<uint8_t> blob(3 + 5 * static_cast<size_t>((bits + 15) / 16));
  for (auto _ : state) benchmark::DoNotOptimize(rsa_generate(bits, kind_crt, rsa_exponent_65537, blob.data(), next_byte));
}

void BM_OpenSslRsaGenerate(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  BIGNUM* e = BN_new();
  BN_set_word(e, 65537);
  for (auto _ : state) {
    RSA* rsa = RSA_new();
    RSA_generate_key_ex(rsa, bits, e, nullptr);
    RSA_free(rsa);
  }
  BN_free(e);
}

BIGNUM* field(const uint8_t* at, size_t bytes) { return BN_bin2bn(at, static_cast<int>(bytes), nullptr); }

// One 2048-bit key as our three blobs and as an OpenSSL key.
struct Key {
  static constexpr int bits = 2048;
  static constexpr size_t nb = bits / 8, pb = bits / 16;
  std::vector<uint8_t> crt, plain, pub;
  RSA* rsa = RSA_new();
  Key() {
    source_state = 7;
    uint8_t* c = rsa_generate(bits, kind_crt, rsa_exponent_65537, nullptr, next_byte);
    source_state = 7;  // the same draws give the same key in the other layout
    uint8_t* p = rsa_generate(bits, kind_plain, rsa_exponent_65537, nullptr, next_byte);
    uint8_t* u = rsa_public_blob(c, rsa_exponent_65537, nullptr);
    crt.assign(c, c + 3 + 5 * pb);
    plain.assign(p, p + 3 + 2 * nb);
    pub.assign(u, u + 4 + nb + 3);
    std::free(c);
    std::free(p);
    std::free(u);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    RSA_set0_key(rsa, field(&plain[3], nb), e, field(&plain[3 + nb], nb));
    RSA_set0_factors(rsa, field(&crt[3], pb), field(&crt[3 + pb], pb));
    RSA_set0_crt_params(rsa, field(&crt[3 + 2 * pb], pb), field(&crt[3 + 3 * pb], pb), field(&crt[3 + 4 * pb], pb));
  }
  ~Key() { RSA_free(rsa); }
  // A block below n: n's top byte less one, then random bytes.
  std::vector<uint8_t> block() const {
    std::vector<uint8_t> b(nb);
    for (auto& x : b) x = static_cast<uint8_t>(next_byte());
    b[0] = static_cast<uint8_t>(plain[3] - 1);
    return b;
  }
};

const Key& key() {
  static const Key k;
  return k;
}

void ours(benchmark::State& state, const std::vector<uint8_t>& blob) {
  std::vector<uint8_t> data = key().block();
  for (auto _ : state) benchmark::DoNotOptimize(rsa_transform(blob.data(), data.data()));
}

void BM_RsaTransformPrivateCrt(benchmark::State& state) { ours(state, key().crt); }
void BM_RsaTransformPublic(benchmark::State& state) { ours(state, key().pub); }

void BM_OpenSslRsaPrivate(benchmark::State& state) {
  std::vector<uint8_t> in = key().block(), out(Key::nb);
  for (auto _ : state)
    benchmark::DoNotOptimize(RSA_private_decrypt(static_cast<int>(Key::nb), in.data(), out.data(), key().rsa, RSA_NO_PADDING));
}

void BM_OpenSslRsaPublic(benchmark::State& state) {
  std::vector<uint8_t> in = key().block(), out(Key::nb);
  for (auto _ : state)
    benchmark::DoNotOptimize(RSA_public_encrypt(static_cast<int>(Key::nb), in.data(), out.data(), key().rsa, RSA_NO_PADDING));
}

#define KEYS ->Arg(1024)->Arg(2048)->Iterations(1)->Repetitions(31)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RsaGenerate) KEYS;
BENCHMARK(BM_OpenSslRsaGenerate) KEYS;
BENCHMARK(BM_RsaTransformPrivateCrt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslRsaPrivate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaTransformPublic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslRsaPublic)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
