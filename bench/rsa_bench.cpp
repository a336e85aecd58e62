// RSA beside OpenSSL in the same run: key generation at 1024 and 2048 bits (kind 16, e = 65537,
// selector 0; one key per iteration, medians over 101 keys, since the time to find primes varies
// widely), and the raw operation at 1024 to 4096 bits with the CRT private blob (on each limb
// path) and with the public blob, against OpenSSL's unpadded RSA on the same key; and the modulus
// of a CRT blob at 2048 to 8192 bits against OpenSSL's reading, product and writing of the same
// p and q.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "crypto/bignum/bn_internal.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"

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

// One key as our three blobs and as an OpenSSL key.
struct Key {
  size_t nb, pb;
  std::vector<uint8_t> crt, plain, pub;
  RSA* rsa = RSA_new();
  explicit Key(int bits) : nb(static_cast<size_t>(bits) / 8), pb(static_cast<size_t>(bits) / 16) {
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
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // A block below n: n's top byte less one, then random bytes.
  std::vector<uint8_t> block() const {
    std::vector<uint8_t> b(nb);
    for (auto& x : b) x = static_cast<uint8_t>(next_byte());
    b[0] = static_cast<uint8_t>(plain[3] - 1);
    return b;
  }
};

// The keys of the run, made on first use (a 4096-bit key takes our generator about a second).
const Key& key(int64_t bits) {
  static std::map<int64_t, Key> keys;
  auto found = keys.find(bits);
  if (found == keys.end()) found = keys.emplace(std::piecewise_construct, std::forward_as_tuple(bits), std::forward_as_tuple(static_cast<int>(bits))).first;
  return found->second;
}

void ours(benchmark::State& state, const std::vector<uint8_t>& blob, bn_internal::limb_path path) {
  std::vector<uint8_t> data = key(state.range(0)).block();
  for (auto _ : state) benchmark::DoNotOptimize(rsa_internal::transform(blob.data(), data.data(), path));
}

// The private operation on the automatic path (the IFMA powers where the processor has them),
// and forced onto each other path.
void BM_RsaTransformPrivateCrt(benchmark::State& state, bn_internal::limb_path path) {
  ours(state, key(state.range(0)).crt, path);
}
void BM_RsaTransformPublic(benchmark::State& state) { ours(state, key(state.range(0)).pub, bn_internal::limb_path::automatic); }

// OpenSSL's default private operation: its AVX-512 IFMA code where the processor has it, unless
// masked off through OPENSSL_ia32cap (see the README).
void BM_OpenSslRsaPrivate(benchmark::State& state) {
  const Key& k = key(state.range(0));
  std::vector<uint8_t> in = k.block(), out(k.nb);
  for (auto _ : state)
    benchmark::DoNotOptimize(RSA_private_decrypt(static_cast<int>(k.nb), in.data(), out.data(), k.rsa, RSA_NO_PADDING));
}

void BM_OpenSslRsaPublic(benchmark::State& state) {
  const Key& k = key(state.range(0));
  std::vector<uint8_t> in = k.block(), out(k.nb);
  for (auto _ : state)
    benchmark::DoNotOptimize(RSA_public_encrypt(static_cast<int>(k.nb), in.data(), out.data(), k.rsa, RSA_NO_PADDING));
}

// A kind-16 blob whose p and q have (bits + 1) / 2 and bits / 2 bits, the top two set: a key's
// modulus with no key search (the other fields are random).
std::vector<uint8_t> modulus_blob(int bits) {
  const size_t pb = static_cast<size_t>(bits + 15) / 16;
  std::vector<uint8_t> blob(3 + 5 * pb);
  source_state = 11;
  for (auto& x : blob) x = static_cast<uint8_t>(next_byte());
  blob[0] = kind_crt;
  blob[1] = static_cast<uint8_t>(bits >> 8);
  blob[2] = static_cast<uint8_t>(bits);
  blob[3] |= 0xC0;  // the sizes benchmarked are multiples of 16 bits
  blob[3 + pb] |= 0xC0;
  return blob;
}

void BM_RsaBlobModulus(benchmark::State& state) {
  const std::vector<uint8_t> blob = modulus_blob(static_cast<int>(state.range(0)));
  std::vector<uint8_t> n(static_cast<size_t>(state.range(0)) / 8);
  for (auto _ : state) benchmark::DoNotOptimize(rsa_blob_modulus(blob.data(), n.data()));
}

void BM_OpenSslModulus(benchmark::State& state) {
  const std::vector<uint8_t> blob = modulus_blob(static_cast<int>(state.range(0)));
  const size_t pb = static_cast<size_t>(state.range(0)) / 16;
  std::vector<uint8_t> out(2 * pb);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new();
  for (auto _ : state) {
    BN_bin2bn(&blob[3], static_cast<int>(pb), p);
    BN_bin2bn(&blob[3 + pb], static_cast<int>(pb), q);
    BN_mul(n, p, q, ctx);
    benchmark::DoNotOptimize(BN_bn2binpad(n, out.data(), static_cast<int>(out.size())));
  }
  BN_free(p);
  BN_free(q);
  BN_free(n);
  BN_CTX_free(ctx);
}

#define KEYS ->Arg(1024)->Arg(2048)->Iterations(1)->Repetitions(101)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RsaGenerate) KEYS;
BENCHMARK(BM_OpenSslRsaGenerate) KEYS;
#define SIZES ->Arg(1024)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(BM_RsaTransformPrivateCrt, automatic, bn_internal::limb_path::automatic) SIZES;
BENCHMARK_CAPTURE(BM_RsaTransformPrivateCrt, ifma, bn_internal::limb_path::ifma) SIZES;
BENCHMARK_CAPTURE(BM_RsaTransformPrivateCrt, adx, bn_internal::limb_path::adx) SIZES;
BENCHMARK_CAPTURE(BM_RsaTransformPrivateCrt, wide, bn_internal::limb_path::wide) SIZES;
BENCHMARK(BM_OpenSslRsaPrivate) SIZES;
BENCHMARK(BM_RsaTransformPublic) SIZES;
BENCHMARK(BM_OpenSslRsaPublic) SIZES;
#define MODULUS_SIZES ->Arg(2048)->Arg(4096)->Arg(8192)->Repetitions(11)->ReportAggregatesOnly(true)
BENCHMARK(BM_RsaBlobModulus) MODULUS_SIZES;
BENCHMARK(BM_OpenSslModulus) MODULUS_SIZES;

}  // namespace

BENCHMARK_MAIN();
