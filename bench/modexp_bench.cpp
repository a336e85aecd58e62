// Modular exponentiation beside GMP's mpz_powm and OpenSSL's BN_mod_exp, on the same random
// operands: full-size exponents and odd moduli at 1024, 2048 and 4096 bits (our variable-time and
// constant-time ways, and bn_mont_exp), and an even modulus at 2048 bits. Also the next prime
// after a random 1024-bit start beside mpz_nextprime.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/ct/bn_modulus.h"

namespace {

// A random positive number of exactly `bits` bits (a multiple of 32), odd when asked.
bignum* random_number(int bits, uint64_t seed, bool odd) {
  // The standard fixes this engine's output, so one seed gives the same number to each library's
  // benchmark.
  std::mt19937_64 rng(seed);
  const int32_t words = bits / 32;
  bignum* a = bn_reserve(nullptr, words);
  for (int32_t i = 0; i < words; ++i) a->words[i] = static_cast<uint32_t>(rng());
  // Words run from least to most significant. Setting the top bit of the last one makes the length
  // exact: 1024 bits is 32 words with bit 1023 set. There must be at least one word, so bits can't
  // be below 32.
  a->words[words - 1] |= 0x80000000u;
  a->words[0] = odd ? a->words[0] | 1 : a->words[0] & ~1u;
  a->length = words;
  return a;
}

// Owns its three numbers and frees them on destruction, so it must not be copied: both copies
// would free the same pointers. Different seeds keep the numbers unrelated, while fixed ones
// repeat them in each benchmark of the same size.
struct Operands {
  bignum* base;
  bignum* exponent;
  bignum* modulus;
  Operands(int bits, bool odd)
      : base(random_number(bits, 11, false)), exponent(random_number(bits, 12, false)),
        modulus(random_number(bits, 13, odd)) {
    // The base must be below the modulus: clear its top bit.
    base->words[base->length - 1] &= 0x7FFFFFFFu;
  }
  ~Operands() {
    bn_free(base);
    bn_free(exponent);
    bn_free(modulus);
  }
  // Gives the number as four bytes per word, 128 for 1024 bits, in the form the OpenSSL benchmark
  // hands to BN_bin2bn, which reads the most significant byte first.
  std::vector<uint8_t> bytes(const bignum* a) const {
    std::vector<uint8_t> b(static_cast<size_t>(a->length) * 4);
    bn_to_bytes(a, b.data(), static_cast<int32_t>(b.size()), 1);
    return b;
  }
};

void ours(benchmark::State& state, bool odd, bool constant_time) {
  Operands o(static_cast<int>(state.range(0)), odd);
  // Reserved before the loop at the modulus's length, which is enough for any result since a
  // residue is below the modulus.
  bignum* r = bn_reserve(nullptr, o.modulus->length);
  for (auto _ : state)
    benchmark::DoNotOptimize(bn_internal::mod_exp(o.base, o.exponent, o.modulus, constant_time,
                                                  bn_internal::limb_path::automatic, &r));
  bn_free(r);
}

void BM_BnModExp(benchmark::State& state) { ours(state, true, false); }
void BM_BnModExpConstTime(benchmark::State& state) { ours(state, true, true); }
void BM_BnModExpEven(benchmark::State& state) { ours(state, false, false); }

void BM_BnMontExp(benchmark::State& state) {
  Operands o(static_cast<int>(state.range(0)), true);
  bignum *ninv = nullptr, *rr = nullptr, *r2 = nullptr;
  // Runs once outside the loop, so this benchmark times the exponentiation alone with its
  // per-modulus values ready, whereas mod_exp in ours() is handed only the bare modulus.
  bn_mont_setup(o.modulus, &ninv, &rr, &r2);
  bignum* r = bn_reserve(nullptr, o.modulus->length);
  for (auto _ : state) benchmark::DoNotOptimize(bn_mont_exp(ninv, rr, r2, o.base, o.exponent, o.modulus, &r));
  bn_free(r);
  bn_free(ninv);
  bn_free(rr);
  bn_free(r2);
}

void gmp(benchmark::State& state, bool odd) {
  Operands o(static_cast<int>(state.range(0)), odd);
  mpz_t b, e, m, r;
  mpz_inits(b, e, m, r, nullptr);
  // Order -1 means least significant word first, matching the bignum layout; each word is 4 bytes,
  // in native byte order with no unused bits.
  mpz_import(b, static_cast<size_t>(o.base->length), -1, 4, 0, 0, o.base->words);
  mpz_import(e, static_cast<size_t>(o.exponent->length), -1, 4, 0, 0, o.exponent->words);
  mpz_import(m, static_cast<size_t>(o.modulus->length), -1, 4, 0, 0, o.modulus->words);
  for (auto _ : state) {
    mpz_powm(r, b, e, m);
    benchmark::ClobberMemory();
  }
  mpz_clears(b, e, m, r, nullptr);
}

void BM_GmpPowm(benchmark::State& state) { gmp(state, true); }
void BM_GmpPowmEven(benchmark::State& state) { gmp(state, false); }

void openssl(benchmark::State& state, bool odd, bool constant_time) {
  Operands o(static_cast<int>(state.range(0)), odd);
  auto from = [&](const bignum* a) {
    const std::vector<uint8_t> bytes = o.bytes(a);
    return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  };
  BIGNUM* b = from(o.base);
  BIGNUM* e = from(o.exponent);
  BIGNUM* m = from(o.modulus);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  // Only the constant-time branch is given this context, so its set-up stays untimed. BN_mod_exp
  // takes none, and whatever it prepares for the modulus counts in its time.
  BN_MONT_CTX_set(mont, m, ctx);
  for (auto _ : state) {
    if (constant_time)
      BN_mod_exp_mont_consttime(r, b, e, m, ctx, mont);
    else
      BN_mod_exp(r, b, e, m, ctx);
    benchmark::ClobberMemory();
  }
  BN_MONT_CTX_free(mont);
  BN_CTX_free(ctx);
  BN_free(b);
  BN_free(e);
  BN_free(m);
  BN_free(r);
}

void BM_OpenSslModExp(benchmark::State& state) { openssl(state, true, false); }
void BM_OpenSslModExpConstTime(benchmark::State& state) { openssl(state, true, true); }
void BM_OpenSslModExpEven(benchmark::State& state) { openssl(state, false, false); }

// The thresholds of the lane kernel (AVX-512 IFMA), one modulus length of n 64-bit limbs at a time
// on a chosen kernel set: the fixed window (a full exponent, constant flow), the sliding window
// with e = 65537 (the public operation's), and two moduli side by side (the CRT halves).
#ifdef TZ_BN_HAVE_WIDE
enum class way { fixed, walk, pair };

// Times one exponentiation way on the kernel set of the given path. Running the same way and n on
// two paths shows from which length one overtakes the other.
void power_on(benchmark::State& state, way w, bn_internal::limb_path path) {
  using modulus = bn_ct::modulus<uint64_t>;
  const size_t n = static_cast<size_t>(state.range(0));
  const bn_kernels::set<uint64_t>& ks = bn_kernels::for_path<uint64_t>(path);
  // Seeding with the limb count gives both paths identical operands at each length.
  std::mt19937_64 rng(n);
  auto random_limbs = [&](size_t count) {
    std::vector<uint64_t> v(count);
    for (uint64_t& x : v) x = rng();
    return v;
  };
  std::vector<uint64_t> m[2] = {random_limbs(n), random_limbs(n)}, x = random_limbs(n), e = random_limbs(n);
  // Odd, as Montgomery arithmetic requires, and with the top bit set so that the modulus fills all
  // n limbs.
  for (auto& mi : m) mi[0] |= 1, mi[n - 1] |= uint64_t(1) << 63;
  // Clears the top bit of x, which puts it below both moduli, since theirs is set. One base can
  // then serve either.
  x[n - 1] >>= 1;
  // The exponent keeps its n limbs, with zeros above the lowest, because exp is still told 64 * n
  // bits.
  if (w == way::walk) e.assign(n, 0), e[0] = 65537;
  const bn_ct::flow f = w == way::walk ? bn_ct::flow::variable : bn_ct::flow::constant;
  std::vector<uint64_t> work[2] = {std::vector<uint64_t>(modulus::scratch_limbs(n, f, n)),
                                   std::vector<uint64_t>(modulus::scratch_limbs(n, f, n))};
  std::vector<uint64_t> out[2] = {std::vector<uint64_t>(n), std::vector<uint64_t>(n)};
  // One buffer serves every way: it adds the pair's need to a single power's, plus n limbs, rather
  // than choosing between them.
  std::vector<uint64_t> power_work(bn_ct::power_pair_scratch(ks, n) + modulus::power_scratch(n, 64 * n, f) + n);
  const modulus a(m[0].data(), n, work[0].data(), ks, f, n), b(m[1].data(), n, work[1].data(), ks, f, n);
  for (auto _ : state) {
    // Each iteration here does two exponentiations, so compare its time with twice that of the
    // fixed way at the same n.
    if (w == way::pair)
      bn_ct::power_pair(a, out[0].data(), x.data(), e.data(), b, out[1].data(), x.data(), e.data(), power_work.data());
    else
      a.exp(out[0].data(), x.data(), n, e.data(), 64 * n, power_work.data());
    benchmark::ClobberMemory();
  }
}

// Lengths 8, 12 and so on to 32, then wider gaps up to 128 limbs, that is 512 to 8192 bits.
#define LIMBS ->DenseRange(8, 32, 4)->Arg(40)->Arg(48)->Arg(64)->Arg(96)->Arg(128)->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(power_on, fixed/adx, way::fixed, bn_internal::limb_path::adx) LIMBS;
BENCHMARK_CAPTURE(power_on, fixed/ifma, way::fixed, bn_internal::limb_path::ifma) LIMBS;
BENCHMARK_CAPTURE(power_on, walk/adx, way::walk, bn_internal::limb_path::adx) LIMBS;
BENCHMARK_CAPTURE(power_on, walk/ifma, way::walk, bn_internal::limb_path::ifma) LIMBS;
BENCHMARK_CAPTURE(power_on, pair/adx, way::pair, bn_internal::limb_path::adx) LIMBS;
BENCHMARK_CAPTURE(power_on, pair/ifma, way::pair, bn_internal::limb_path::ifma) LIMBS;
#endif

// A seeded byte source for the prime search's Miller-Rabin bases.
uint64_t byte_state = 5;
int next_byte() {
  // The state wraps modulo 2^64. The top byte is returned because the low bits of such a generator
  // repeat quickly: the lowest one merely alternates.
  byte_state = byte_state * 6364136223846793005u + 1442695040888963407u;
  return static_cast<int>(byte_state >> 56);
}

// Each iteration starts from a different random odd 1024-bit number, the same sequence for both.
void BM_BnNextPrime(benchmark::State& state) {
  uint64_t seed = 100;
  for (auto _ : state) {
    // Building and freeing the numbers is kept off the clock, so only the search is timed.
    state.PauseTiming();
    bignum* start = random_number(1024, seed++, true);
    // Two spare words, 34 in all for a 1024-bit start, leave room for a prime longer than the
    // start.
    bignum* p = bn_reserve(nullptr, start->length + 2);
    state.ResumeTiming();
    benchmark::DoNotOptimize(bn_next_prime(start, nullptr, -12, 0, next_byte, &p));
    state.PauseTiming();
    bn_free(start);
    bn_free(p);
    state.ResumeTiming();
  }
}

void BM_GmpNextPrime(benchmark::State& state) {
  uint64_t seed = 100;
  mpz_t start, p;
  mpz_inits(start, p, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    bignum* s = random_number(1024, seed++, true);
    mpz_import(start, static_cast<size_t>(s->length), -1, 4, 0, 0, s->words);
    // Can go before the search, because mpz_import has copied the words into start.
    bn_free(s);
    state.ResumeTiming();
    mpz_nextprime(p, start);
  }
  mpz_clears(start, p, nullptr);
}

#define SIZES ->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_BnModExp) SIZES;
BENCHMARK(BM_BnModExpConstTime) SIZES;
BENCHMARK(BM_BnMontExp) SIZES;
BENCHMARK(BM_GmpPowm) SIZES;
BENCHMARK(BM_OpenSslModExp) SIZES;
BENCHMARK(BM_OpenSslModExpConstTime) SIZES;
BENCHMARK(BM_BnModExpEven)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GmpPowmEven)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslModExpEven)->Arg(2048)->Unit(benchmark::kMicrosecond);
// The fixed count makes both libraries search from the same 40 starts, seeds 100 to 139. Search
// time depends on the distance to the next prime, so differing counts would average different
// work.
BENCHMARK(BM_BnNextPrime)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GmpNextPrime)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
