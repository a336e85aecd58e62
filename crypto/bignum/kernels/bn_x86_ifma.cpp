// Modular powers on AVX-512 IFMA, two side by side: the CRT halves of RSA's private operation.
//
// Written with compiler intrinsics in functions that carry target attributes; the library is
// built for the baseline processor and comes here only after available() says yes.
//
// Radix 2^52. vpmadd52luq and vpmadd52huq add the low and the high 52 bits of products of 52-bit
// limbs to 64-bit lanes. A modulus of 64n bits is held in L = ceil(64n / 52) limbs (20 for 1024
// bits, 40 for 2048); R = 2^(52 L). In memory a value takes whole rows of eight lanes, the lanes
// above L zero; in registers, eight limbs to a 512-bit vector and the last four of 20 in a 256-bit
// one. Measured on an AMD processor with AVX-512: 256-bit vectors throughout ran the power 10%
// slower at 1024 bits and 60% slower at 2048 (twice the instructions, and the operands no longer
// fit the registers); three 512-bit vectors for 20 limbs, 4% slower than two and a half.
//
// The product is Montgomery's, interleaved by limbs of b, with the accumulator left redundant:
// each of the L steps adds a b_i and y m (y = -(acc + a0 b_i) / m mod 2^52, the one limb that
// clears the lowest lane), low halves first; the lowest lane, now 0 mod 2^52, drops off as the
// vectors shift down a lane, its carry moving up; then the high halves, which belong one lane up
// and so land in place after the shift. The lowest lane is also kept as a scalar, from the full
// 104-bit products, so the next y does not wait on the vector unit's high halves; the vector's own
// lowest lane is never read. (For 20 limbs the scalar code follows the second lane too: there the
// chain from one y to the next, not the vectors' work, sets the pace.) Every lane takes at most four terms below 2^52 a step, so after L
// steps it is below 4 L 2^52 <= 2^60: no lane overflows. One pass at the end brings the lanes back
// to 52 bits: each lane's carry moves up a lane, and the carries that this leaves (a lane above
// 2^52 - 1 generates one, a lane of exactly 2^52 - 1 passes one on) resolve as one addition of
// lane masks, as in a carry-lookahead adder. Nothing there branches.
//
// No subtraction of m after a product ("almost Montgomery"): for a, b < 2m, with m < 2^(64n) and
// 52 L >= 64n + 2, so 4m <= R, the result (a b + y m) / R with y < R is below
// (4 m^2 + R m) / R <= 2m. So every value stays below 2m, and fits the L limbs. Leaving the form
// multiplies by 1: (a + y m) / R < (2m + R m) / R < m + 1, at most m; one masked subtraction of m
// gives the reduced result (m itself comes out when a is 0 mod m).
//
// Into the form: the caller's 64-bit Montgomery modulus (constant flow) gives x 2^(64n) and
// c = 2^t 2^(64n) mod m for t = 104 L - 128 n (entry_shift), and one product here,
// x 2^(64n) c / R, is x R mod m.
//
// The power: a fixed window of 5 bits over all 64n bits of the exponent, the 32 entries of each
// table read whole for every window and chosen by masks built from the index in a vector
// register. Both halves step together: every product here is a pair, one for each modulus.
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/kernels/bn_ifma_mul.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"

#ifdef TZ_BN_HAVE_IFMA

// Some compilers' intrinsics start from a deliberately undefined vector and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cassert>
#include <cstring>

#include "crypto/secret.h"
#include "crypto/x86_state.h"

#define TZ_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))
#define TZ_IFMA_INLINE TZ_IFMA inline __attribute__((always_inline))
// The loops over the vectors of a value unrolled at every optimisation level, so that the vectors
// stay in registers.
#define TZ_UNROLL _Pragma("GCC unroll 8")

namespace bn_ifma {
namespace {

using bn_limbs::uint128;

constexpr uint64_t limb_mask = (uint64_t(1) << 52) - 1;
constexpr int window = 5;
constexpr size_t entries = size_t(1) << window;

// 52-bit limbs, and rows of eight of them (a 512-bit vector) in memory, for a modulus of n 64-bit
// limbs.
constexpr size_t limbs52(size_t n) { return (64 * n + 51) / 52; }
constexpr size_t vectors(size_t n) { return (limbs52(n) + 7) / 8; }
static_assert(52 * limbs52(16) >= 64 * 16 + 2 && 52 * limbs52(32) >= 64 * 32 + 2, "4m <= R");
// Every lane of a product's accumulator stays below 4 L 2^52 <= 2^60 (the opening comment).
constexpr bool lanes_hold(size_t n) { return 4 * limbs52(n) <= (size_t(1) << 8); }
static_assert(lanes_hold(16) && lanes_hold(32), "4 L 2^52 <= 2^60: no lane overflows");

// One Montgomery product: r = a b / R mod m (almost: below 2m), k = -m^-1 mod 2^52. r may be a
// or b.
struct product {
  uint64_t* r;
  const uint64_t* a;
  const uint64_t* b;
  const uint64_t* m;
  uint64_t k;
};

// The accumulator of a product of L limbs: Z full 512-bit vectors and, when L is 4 more than a
// multiple of 8, a 256-bit vector for the last four limbs (20 limbs take two and a half vectors
// rather than three, a sixth less work).
template <size_t L>
struct accumulator {
  static constexpr size_t Z = L / 8;
  static constexpr bool tail = L % 8 != 0;
  static_assert(L % 4 == 0, "whole 256-bit vectors");
  __m512i r[Z];
  __m256i t;
};

template <typename V>
TZ_IFMA_INLINE V load(const uint64_t* at);
template <>
TZ_IFMA_INLINE __m512i load<__m512i>(const uint64_t* at) {
  return _mm512_load_si512(at);
}
template <>
TZ_IFMA_INLINE __m256i load<__m256i>(const uint64_t* at) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}

// r + the low (or high) 52 bits of the lanes' products u v.
template <bool high>
TZ_IFMA_INLINE __m512i madd52(__m512i r, __m512i u, __m512i v) {
  return high ? _mm512_madd52hi_epu64(r, u, v) : _mm512_madd52lo_epu64(r, u, v);
}
template <bool high>
TZ_IFMA_INLINE __m256i madd52(__m256i r, __m256i u, __m256i v) {
  return high ? _mm256_madd52hi_epu64(r, u, v) : _mm256_madd52lo_epu64(r, u, v);
}

// x + the low (or high) halves of a b and m y, lane by lane.
template <bool high, size_t L>
TZ_IFMA_INLINE void add_halves(accumulator<L>& x, const product& p, __m512i b, __m512i y) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    x.r[v] = madd52<high>(x.r[v], load<__m512i>(p.a + 8 * v), b);
    x.r[v] = madd52<high>(x.r[v], load<__m512i>(p.m + 8 * v), y);
  }
  if constexpr (accumulator<L>::tail) {
    x.t = madd52<high>(x.t, load<__m256i>(p.a + 8 * Z), _mm512_castsi512_si256(b));
    x.t = madd52<high>(x.t, load<__m256i>(p.m + 8 * Z), _mm512_castsi512_si256(y));
  }
}

// One step of the product, for limb i of b: acc holds the lowest lane. For short products, whose
// time goes in waiting on the chain from one y to the next, the next lowest lane is worked out in
// scalar code too, from the second lane as the step finds it, so that the next y waits on nothing
// from the vector unit of this step; long ones are busy enough with the vectors' work.
template <size_t L>
TZ_IFMA_INLINE void step(accumulator<L>& x, uint64_t& acc, const product& p, size_t i) {
  constexpr size_t Z = accumulator<L>::Z;
  constexpr bool scalar_second = L <= 24;
  const uint64_t bi = p.b[i];
  uint64_t second = 0;
  if constexpr (scalar_second) second = static_cast<uint64_t>(_mm_extract_epi64(_mm512_castsi512_si128(x.r[0]), 1));
  uint128 t = static_cast<uint128>(p.a[0]) * bi + acc;
  const uint64_t y = (static_cast<uint64_t>(t) * p.k) & limb_mask;
  t += static_cast<uint128>(p.m[0]) * y;
  acc = static_cast<uint64_t>(t >> 52);
  if constexpr (scalar_second) acc += second + ((p.a[1] * bi) & limb_mask) + ((p.m[1] * y) & limb_mask);
  const __m512i b = _mm512_set1_epi64(static_cast<long long>(bi));
  const __m512i yv = _mm512_set1_epi64(static_cast<long long>(y));
  add_halves<false>(x, p, b, yv);
  TZ_UNROLL
  for (size_t v = 0; v + 1 < Z; ++v) x.r[v] = _mm512_alignr_epi64(x.r[v + 1], x.r[v], 1);
  if constexpr (accumulator<L>::tail) {
    x.r[Z - 1] = _mm512_alignr_epi64(_mm512_zextsi256_si512(x.t), x.r[Z - 1], 1);
    x.t = _mm256_alignr_epi64(_mm256_setzero_si256(), x.t, 1);
  } else {
    x.r[Z - 1] = _mm512_alignr_epi64(_mm512_setzero_si512(), x.r[Z - 1], 1);
  }
  if constexpr (!scalar_second) acc += static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(x.r[0])));
  add_halves<true>(x, p, b, yv);
}

// Lanes below 2^64 back to 52 bits, the value kept (it fits the lanes).
template <size_t L>
TZ_IFMA_INLINE void normalise(accumulator<L>& x) {
  constexpr size_t Z = accumulator<L>::Z;
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(limb_mask));
  const __m256i mask_t = _mm512_castsi512_si256(mask);
  __m512i carry[Z];
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    carry[v] = _mm512_srli_epi64(x.r[v], 52);
    x.r[v] = _mm512_and_si512(x.r[v], mask);
  }
  x.r[0] = _mm512_add_epi64(x.r[0], _mm512_alignr_epi64(carry[0], _mm512_setzero_si512(), 7));
  TZ_UNROLL
  for (size_t v = 1; v < Z; ++v) x.r[v] = _mm512_add_epi64(x.r[v], _mm512_alignr_epi64(carry[v], carry[v - 1], 7));
  if constexpr (accumulator<L>::tail) {
    const __m256i carry_t = _mm256_srli_epi64(x.t, 52);
    x.t = _mm256_and_si256(x.t, mask_t);
    x.t = _mm256_add_epi64(x.t, _mm256_alignr_epi64(carry_t, _mm512_extracti64x4_epi64(carry[Z - 1], 1), 3));
  }
  // Each lane is now below 2^52 + 2^12: a carry of at most 1 is left, which ripples through
  // lanes of 2^52 - 1.
  uint64_t generate = 0, propagate = 0;
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    generate |= static_cast<uint64_t>(_mm512_cmpgt_epu64_mask(x.r[v], mask)) << (8 * v);
    propagate |= static_cast<uint64_t>(_mm512_cmpeq_epu64_mask(x.r[v], mask)) << (8 * v);
  }
  if constexpr (accumulator<L>::tail) {
    generate |= static_cast<uint64_t>(_mm256_cmpgt_epu64_mask(x.t, mask_t)) << (8 * Z);
    propagate |= static_cast<uint64_t>(_mm256_cmpeq_epu64_mask(x.t, mask_t)) << (8 * Z);
  }
  const uint64_t carried = ((generate << 1) + propagate) ^ propagate;
  const __m512i one = _mm512_set1_epi64(1);
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v)
    x.r[v] = _mm512_and_si512(_mm512_mask_add_epi64(x.r[v], static_cast<__mmask8>(carried >> (8 * v)), x.r[v], one), mask);
  if constexpr (accumulator<L>::tail) {
    const auto in = static_cast<__mmask8>((carried >> (8 * Z)) & 0xF);
    x.t = _mm256_and_si256(_mm256_mask_add_epi64(x.t, in, x.t, _mm512_castsi512_si256(one)), mask_t);
  }
}

template <size_t L>
TZ_IFMA_INLINE void store(uint64_t* out, const accumulator<L>& x) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) _mm512_store_si512(out + 8 * v, x.r[v]);
  if constexpr (accumulator<L>::tail) _mm256_store_si256(reinterpret_cast<__m256i*>(out + 8 * Z), x.t);
}

// Two products of L limbs, for the two moduli, interleaved.
template <size_t L>
TZ_IFMA __attribute__((noinline)) void mul2(const product& p0, const product& p1) {
  accumulator<L> x0, x1;
  TZ_UNROLL
  for (size_t v = 0; v < accumulator<L>::Z; ++v) x0.r[v] = x1.r[v] = _mm512_setzero_si512();
  x0.t = x1.t = _mm256_setzero_si256();
  uint64_t acc0 = 0, acc1 = 0;
  for (size_t i = 0; i < L; ++i) {
    step(x0, acc0, p0, i);
    step(x1, acc1, p1, i);
  }
  x0.r[0] = _mm512_mask_set1_epi64(x0.r[0], 1, static_cast<long long>(acc0));
  x1.r[0] = _mm512_mask_set1_epi64(x1.r[0], 1, static_cast<long long>(acc1));
  normalise(x0);
  normalise(x1);
  store(p0.r, x0);
  store(p1.r, x1);
}

// All ones in the lanes where at equals want, zero elsewhere, by arithmetic: a comparison into a
// mask register would invite the compiler to fold the table's loads into masked loads, whose
// cache behaviour may depend on the mask.
TZ_IFMA_INLINE __m512i lanes_equal(__m512i at, __m512i want) {
  const __m512i d = _mm512_xor_si512(at, want);
  const __m512i nonzero = _mm512_srli_epi64(_mm512_or_si512(d, _mm512_sub_epi64(_mm512_setzero_si512(), d)), 63);
  return _mm512_sub_epi64(nonzero, _mm512_set1_epi64(1));
}

// out0 = table0[index0] and out1 = table1[index1], the entries `stride` limbs apart: every row of
// both tables loaded whole and kept or dropped in registers (r | (row & mask), one ternary-logic
// operation).
template <size_t V>
TZ_IFMA __attribute__((noinline)) void pick2(uint64_t* out0, const uint64_t* table0, uint64_t index0, uint64_t* out1,
                                             const uint64_t* table1, uint64_t index1, size_t stride) {
  const __m512i want0 = _mm512_set1_epi64(static_cast<long long>(index0));
  const __m512i want1 = _mm512_set1_epi64(static_cast<long long>(index1));
  __m512i r0[V], r1[V];
  TZ_UNROLL
  for (size_t v = 0; v < V; ++v) r0[v] = r1[v] = _mm512_setzero_si512();
  for (size_t j = 0; j < entries; ++j) {
    const __m512i at = _mm512_set1_epi64(static_cast<long long>(j));
    const __m512i take0 = lanes_equal(at, want0), take1 = lanes_equal(at, want1);
    TZ_UNROLL
    for (size_t v = 0; v < V; ++v) {
      r0[v] = _mm512_ternarylogic_epi64(r0[v], _mm512_load_si512(table0 + j * stride + 8 * v), take0, 0xF8);
      r1[v] = _mm512_ternarylogic_epi64(r1[v], _mm512_load_si512(table1 + j * stride + 8 * v), take1, 0xF8);
    }
  }
  TZ_UNROLL
  for (size_t v = 0; v < V; ++v) {
    _mm512_store_si512(out0 + 8 * v, r0[v]);
    _mm512_store_si512(out1 + 8 * v, r1[v]);
  }
}

// The n 64-bit limbs at in as 52-bit limbs over `lanes` lanes (the value fits them).
void to_radix52(uint64_t* out, size_t lanes, const uint64_t* in, size_t n) {
  for (size_t j = 0; j < lanes; ++j) {
    const size_t bit = 52 * j, w = bit / 64, s = bit % 64;
    uint64_t v = w < n ? in[w] >> s : 0;
    if (s > 12 && w + 1 < n) v |= in[w + 1] << (64 - s);
    out[j] = v & limb_mask;
  }
}

// The 52-bit limbs at in as n 64-bit limbs (the value fits them).
void from_radix52(uint64_t* out, size_t n, const uint64_t* in, size_t limbs) {
  for (size_t i = 0; i < n; ++i) out[i] = 0;
  for (size_t j = 0; j < limbs; ++j) {
    const size_t bit = 52 * j, w = bit / 64, s = bit % 64;
    if (w < n) out[w] |= in[j] << s;
    if (s > 12 && w + 1 < n) out[w + 1] |= in[j] >> (64 - s);
  }
}

// ---- The slots ----

constexpr size_t lanes(size_t n) { return 8 * vectors(n); }

// The constants: the moduli, the two c and 1 as values of the form (two halves each), then the
// two k.
size_t constants_limbs(size_t n) { return 3 * 2 * lanes(n) + 2; }

void prepare(uint64_t* constants, const uint64_t* m0, const uint64_t* c0, const uint64_t* m1, const uint64_t* c1,
             size_t n) {
  const size_t l = lanes(n);
  uint64_t* m = constants;
  uint64_t* c = m + 2 * l;
  uint64_t* one = c + 2 * l;
  uint64_t* k = one + 2 * l;
  const uint64_t* moduli[2] = {m0, m1};
  const uint64_t* into_form[2] = {c0, c1};
  for (size_t h = 0; h < 2; ++h) {
    to_radix52(m + h * l, l, moduli[h], n);
    to_radix52(c + h * l, l, into_form[h], n);
    for (size_t j = 0; j < l; ++j) one[h * l + j] = j == 0 ? 1 : 0;
    k[h] = bn_limbs::negated_inverse(moduli[h][0]) & limb_mask;
  }
}

void to_lanes(uint64_t* out, const uint64_t* in, size_t n) { to_radix52(out, lanes(n), in, n); }
void from_lanes(uint64_t* out, const uint64_t* in, size_t n) { from_radix52(out, n, in, limbs52(n)); }

template <size_t N>
void mul_n(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* constants) {
  constexpr size_t l = lanes(N);
  const uint64_t* m = constants;
  const uint64_t* k = constants + 3 * 2 * l;
  mul2<limbs52(N)>({r, a, b, m, k[0]}, {r + l, a + l, b + l, m + l, k[1]});
}

void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* constants, size_t n) {
  if (n == 16)
    mul_n<16>(r, a, b, constants);
  else
    mul_n<32>(r, a, b, constants);
}

void pick(uint64_t* out, const uint64_t* table, size_t n, size_t count, uint64_t index0, uint64_t index1) {
  assert(count == entries);
  (void)count;
  const size_t l = lanes(n);
  if (n == 16)
    pick2<vectors(16)>(out, table, index0, out + l, table + l, index1, 2 * l);
  else
    pick2<vectors(32)>(out, table, index0, out + l, table + l, index1, 2 * l);
}

void clear() { tz_clear_vector_registers(); }

constexpr bn_kernels::pair_kernel<uint64_t> pair = {&serves,     &lanes,      &entry_shift, &constants_limbs,
                                                    &prepare,    &to_lanes,   &from_lanes,  &mul,
                                                    &pick,       &clear};

}  // namespace

bool available() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if ((x86_state::saved() & x86_state::avx512) != x86_state::avx512) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX512F) != 0 && (b & bit_AVX512VL) != 0 && (b & bit_AVX512IFMA) != 0;
  }();
  return yes;
}

}  // namespace bn_ifma

const bn_kernels::set<uint64_t>* bn_kernels::ifma_set() {
  static const set<uint64_t> kernels = [] {
    set<uint64_t> k = adx_set() != nullptr ? *adx_set() : portable_set<uint64_t>;
    k.name = "ifma";
    k.pair = &bn_ifma::pair;
    bn_ifma::use_products(k);
    return k;
  }();
  return bn_ifma::available() ? &kernels : nullptr;
}

#endif
