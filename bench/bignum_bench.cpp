// Multiplication, squaring and division of bignum records beside GMP's mpz routines, on the
// same random operands. Division is 2n bits by n bits. Text: a number of n random decimal
// digits written (bn_to_text, mpz_get_str) and read (bn_from_text, mpz_set_str), into buffers and
// records that already have the room.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_ifma_mul.h"
#include "crypto/bignum/kernels/bn_karatsuba.h"

namespace {

// A random number of exactly `bits` bits (a multiple of 32), positive.
bignum* random_number(int bits, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int32_t words = bits / 32;
  bignum* a = bn_reserve(nullptr, words);
  for (int32_t i = 0; i < words; ++i) a->words[i] = static_cast<uint32_t>(rng());
  a->words[words - 1] |= 0x80000000u;
  a->length = words;
  return a;
}

void to_mpz(mpz_t z, const bignum* a) {
  mpz_import(z, static_cast<size_t>(a->length), -1, 4, 0, 0, a->words);
}

void BM_BnMul(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  bignum* a = random_number(bits, 1);
  bignum* b = random_number(bits, 2);
  bignum* r = bn_reserve(nullptr, 2 * bits / 32);
  for (auto _ : state) benchmark::DoNotOptimize(bn_mul(a, b, &r));
  bn_free(a);
  bn_free(b);
  bn_free(r);
}

void BM_BnSquare(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  bignum* a = random_number(bits, 1);
  bignum* r = bn_reserve(nullptr, 2 * bits / 32);
  for (auto _ : state) benchmark::DoNotOptimize(bn_mul(a, a, &r));
  bn_free(a);
  bn_free(r);
}

void BM_BnDiv(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  bignum* a = random_number(2 * bits, 1);
  bignum* b = random_number(bits, 2);
  bignum* q = bn_reserve(nullptr, 2 * bits / 32);
  bignum* r = bn_reserve(nullptr, bits / 32);
  for (auto _ : state) benchmark::DoNotOptimize(bn_div(a, b, &q, &r));
  bn_free(a);
  bn_free(b);
  bn_free(q);
  bn_free(r);
}

struct GmpOperands {
  mpz_t a, b, q, r;
  GmpOperands(int bits_a, int bits_b) {
    mpz_inits(a, b, q, r, nullptr);
    bignum* x = random_number(bits_a, 1);
    bignum* y = random_number(bits_b, 2);
    to_mpz(a, x);
    to_mpz(b, y);
    bn_free(x);
    bn_free(y);
    mpz_realloc2(q, static_cast<mp_bitcnt_t>(bits_a + bits_b));
    mpz_realloc2(r, static_cast<mp_bitcnt_t>(bits_b));
  }
  ~GmpOperands() { mpz_clears(a, b, q, r, nullptr); }
};

void BM_GmpMul(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  GmpOperands g(bits, bits);
  for (auto _ : state) {
    mpz_mul(g.q, g.a, g.b);
    benchmark::ClobberMemory();
  }
}

void BM_GmpSquare(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  GmpOperands g(bits, bits);
  for (auto _ : state) {
    mpz_mul(g.q, g.a, g.a);
    benchmark::ClobberMemory();
  }
}

void BM_GmpDiv(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  GmpOperands g(2 * bits, bits);
  for (auto _ : state) {
    mpz_tdiv_qr(g.q, g.r, g.a, g.b);
    benchmark::ClobberMemory();
  }
}

// n random decimal digits, the first not zero.
std::string random_digits(int64_t n) {
  std::mt19937_64 rng(3);
  std::string text(static_cast<size_t>(n), '0');
  for (char& c : text) c = static_cast<char>('0' + rng() % 10);
  text[0] = '7';
  return text;
}

void BM_BnToText(benchmark::State& state) {
  const std::string text = random_digits(state.range(0));
  bignum* a = bn_from_text(text.c_str(), 10, nullptr);
  std::vector<char> buffer(text.size() + 2);
  for (auto _ : state) benchmark::DoNotOptimize(bn_to_text(a, 10, buffer.data()));
  bn_free(a);
}

void BM_GmpToText(benchmark::State& state) {
  const std::string text = random_digits(state.range(0));
  mpz_t a;
  mpz_init_set_str(a, text.c_str(), 10);
  std::vector<char> buffer(text.size() + 2);
  for (auto _ : state) benchmark::DoNotOptimize(mpz_get_str(buffer.data(), 10, a));
  mpz_clear(a);
}

void BM_BnFromText(benchmark::State& state) {
  const std::string text = random_digits(state.range(0));
  bignum* a = bn_from_text(text.c_str(), 10, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(bn_from_text(text.c_str(), 10, &a));
  bn_free(a);
}

void BM_GmpFromText(benchmark::State& state) {
  const std::string text = random_digits(state.range(0));
  mpz_t a;
  mpz_init_set_str(a, text.c_str(), 10);
  for (auto _ : state) {
    mpz_set_str(a, text.c_str(), 10);
    benchmark::ClobberMemory();
  }
  mpz_clear(a);
}

// The thresholds of the text conversions, swept through the internal seam, on n random decimal
// digits: written (direction 0) or read (1), on 32-bit (path 0) or 64-bit limbs (1), cut from
// `split` limbs, dividing by the recursive method from `division` limbs (0: the defaults). The defaults in bn_internal.h are the fastest of these on this machine.
void BM_TextThresholds(benchmark::State& state) {
  const std::string text = random_digits(state.range(0));
  const bool read = state.range(1) != 0;
  const auto path = state.range(2) != 0 ? bn_internal::limb_path::wide : bn_internal::limb_path::portable;
  bn_internal::text_split split;
  split.split_limbs = static_cast<size_t>(state.range(3));
  split.division_limbs = static_cast<size_t>(state.range(4));
  bignum* a = bn_from_text(text.c_str(), 10, nullptr);
  std::vector<char> buffer(text.size() + 2);
  for (auto _ : state) {
    if (read)
      benchmark::DoNotOptimize(bn_internal::from_text(text.c_str(), 10, &a, path, split));
    else
      benchmark::DoNotOptimize(bn_internal::to_text(a, 10, buffer.data(), path, split));
  }
  bn_free(a);
}

#define SIZES ->Arg(1024)->Arg(2048)->Arg(4096)
#define DIGITS ->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BnMul) SIZES;
BENCHMARK(BM_GmpMul) SIZES;
BENCHMARK(BM_BnSquare) SIZES;
BENCHMARK(BM_GmpSquare) SIZES;
BENCHMARK(BM_BnDiv) SIZES;
BENCHMARK(BM_GmpDiv) SIZES;
BENCHMARK(BM_BnToText) DIGITS;
BENCHMARK(BM_GmpToText) DIGITS;
BENCHMARK(BM_BnFromText) DIGITS;
BENCHMARK(BM_GmpFromText) DIGITS;
BENCHMARK(BM_TextThresholds)
    ->ArgsProduct({{1000, 4000}, {0, 1}, {0, 1}, {8, 12, 16, 24, 32, 48, 64, 1 << 30}, {0}})
    ->ArgsProduct({{8000, 30000}, {1}, {0, 1}, {32, 64, 96, 128, 192, 256, 1 << 30}, {0}})
    ->ArgsProduct({{20000, 100000}, {0}, {0, 1}, {0}, {8, 16, 24, 32, 48, 64, 96, 1 << 30}})
    ->Unit(benchmark::kMicrosecond);

#ifdef TZ_BN_HAVE_IFMA
// The thresholds of the IFMA set's products (bn_x86_ifma_mul.cpp), on random limbs: a product
// of n by m limbs (m = 0: n; square 0) or a square of n (square 1), by the BMI2 and ADX rows
// (kernel 0) or the IFMA vectors (1), whole (karatsuba 0) or by Karatsuba's method from that
// many limbs over them.
void BM_KernelProducts(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const size_t m = state.range(4) != 0 ? static_cast<size_t>(state.range(4)) : n;
  const bool square = state.range(1) != 0;
  if (bn_kernels::adx_set() == nullptr || bn_kernels::ifma_set() == nullptr) {
    state.SkipWithError("this processor lacks the BMI2, ADX or AVX-512 IFMA kernels");
    return;
  }
  bn_kernels::set<uint64_t> ks = *bn_kernels::adx_set();
  if (state.range(2) != 0) {
    ks.mul_basecase = &bn_ifma::mul_vectors;
    ks.sqr_basecase = &bn_ifma::sqr_vectors;
  }
  const size_t from = static_cast<size_t>(state.range(3));
  ks.karatsuba_from = ks.karatsuba_sqr_from = from;
  std::mt19937_64 rng(1);
  std::vector<uint64_t> a(n), b(m), r(n + m), tmp(bn_kernels::karatsuba_scratch<uint64_t>(n) + 1);
  for (uint64_t& x : a) x = rng();
  for (uint64_t& x : b) x = rng();
  for (auto _ : state) {
    if (from != 0)
      bn_kernels::karatsuba(r.data(), a.data(), square ? a.data() : b.data(), n, square, tmp.data(), ks);
    else if (square)
      ks.sqr_basecase(r.data(), a.data(), n);
    else
      ks.mul_basecase(r.data(), a.data(), n, b.data(), m);
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KernelProducts)
    ->ArgsProduct({{6, 8, 10, 12, 14, 16}, {0, 1}, {0, 1}, {0}, {0}})
    ->ArgsProduct({{32, 64, 256}, {0}, {0, 1}, {0}, {2, 4, 6, 8, 10, 12}})
    ->ArgsProduct({{32, 48, 64, 96}, {0, 1}, {0, 1}, {0}, {0}})
    ->ArgsProduct({{128, 160, 192, 256, 384}, {0, 1}, {1}, {0, 96, 128, 192}, {0}});
#endif

}  // namespace

BENCHMARK_MAIN();
