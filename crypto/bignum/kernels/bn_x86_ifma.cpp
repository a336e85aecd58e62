// Montgomery products on AVX-512 IFMA, one modulus or two side by side, for moduli of 8 to 128
// 64-bit limbs.
//
// Written with compiler intrinsics in functions that carry target attributes; the library is
// built for the baseline processor and comes here only after available() says yes.
//
// Radix 2^52. vpmadd52luq and vpmadd52huq add the low and the high 52 bits of products of 52-bit
// limbs to 64-bit lanes. A modulus of 64n bits is held in L limbs, 52 L >= 64 n + 2 rounded up
// (limbs52: 10 for 512 bits, 20 for 1024, 40 for 2048, 80 for 4096); R = 2^(52 L). In memory a
// value takes whole rows of eight lanes, the lanes above L zero; in registers, eight limbs to a
// 512-bit vector and a last four at most in a 256-bit one. Measured on an AMD
// processor with AVX-512: 256-bit vectors throughout ran the power 10% slower at 1024 bits and
// 60% slower at 2048 (twice the instructions, and the operands no longer fit the registers);
// three 512-bit vectors for 20 limbs, 4% slower than two and a half.
//
// The product is Montgomery's, interleaved by limbs of b, with the accumulator left redundant:
// each of the L steps adds a b_i and y m (y = -(acc + a0 b_i) / m mod 2^52, the one limb that
// clears the lowest lane), low halves first; the lowest lane, now 0 mod 2^52, drops off as the
// vectors shift down a lane, its carry moving up; then the high halves, which belong one lane up
// and so land in place after the shift. The lowest lane is also kept as a scalar, from the full
// 104-bit products, so the next y does not wait on the vector unit's high halves; the vector's own
// lowest lane is never read. (Up to 24 limbs the scalar code follows the second lane too: there
// the chain from one y to the next, not the vectors' work, sets the pace.) Every lane takes at
// most four terms below 2^52 a step, so after L steps it is below 4 L 2^52 < 2^64 and its carry
// out of 52 bits below 2^12. One pass at the end brings the lanes back to 52 bits: each lane's
// carry moves up a lane, and the carries that this leaves (a lane above 2^52 - 1 generates one, a
// lane of exactly 2^52 - 1 passes one on) resolve as one addition of lane masks per 64 lanes, as
// in a carry-lookahead adder. Nothing there branches.
//
// No subtraction of m after a product ("almost Montgomery"): for a, b < 2m, with m < 2^(64n) and
// 52 L >= 64n + 2, so 4m <= R, the result (a b + y m) / R with y < R is below
// (4 m^2 + R m) / R <= 2m. So every value stays below 2m, and fits the L limbs. Leaving the form
// multiplies by 1: (a + y m) / R < (2m + R m) / R < m + 1, at most m; one masked subtraction of m
// gives the reduced result (m itself comes out when a is 0 mod m).
//
// Into the form: the caller's 64-bit Montgomery modulus gives x 2^(64n) and
// c = 2^t 2^(64n) mod m for t = 104 L - 128 n (entry_shift), and one product here,
// x 2^(64n) c / R, is x R mod m.
//
// The table of a power is read by rows: every row of every entry loaded whole and kept or
// dropped by masks built from the index in a vector register.
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/kernels/bn_ifma_mul.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"

#ifdef TZ_BN_HAVE_IFMA

#include "crypto/bignum/kernels/bn_ifma_intrinsics.h"
// GCC's shifts start from an undefined vector too, and it warns where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <array>
#include <cstring>
#include <utility>

#include "crypto/secret.h"
#include "crypto/x86_state.h"

namespace bn_ifma {
namespace {

using bn_limbs::uint128;

constexpr uint64_t limb_mask = (uint64_t(1) << 52) - 1;

// Every lane of a product's accumulator stays below 4 L 2^52 (the opening comment); below 2^64,
// its carry out of 52 bits is below 2^12.
static_assert(4 * limbs52(largest) <= (size_t(1) << 12), "no lane overflows");
static_assert(52 * limbs52(smallest) >= 64 * smallest + 2, "4m <= R");

// One Montgomery product: r = a b / R mod m (almost: below 2m), k = -m^-1 mod 2^52. r may be a
// or b.
struct product {
  uint64_t* r;
  const uint64_t* a;
  const uint64_t* b;
  const uint64_t* m;
  uint64_t k;
};

// The accumulator of a product of L limbs: Z full 512-bit vectors and, when L is at most 4 more
// than a multiple of 8, a 256-bit vector for the last limbs (20 limbs take two and a half vectors
// rather than three, a sixth less work). Lanes above L stay zero.
template <size_t L>
struct accumulator {
  static constexpr size_t Z = L % 8 > 4 ? L / 8 + 1 : L / 8;
  static constexpr bool tail = L % 8 != 0 && L % 8 <= 4;
  static constexpr size_t lanes = 8 * Z + (tail ? 4 : 0);
  static_assert(Z > 0, "at least one vector of 512 bits");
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

// x + the low (or high) halves of a b and m y, lane by lane. Short products sum the two halves
// apart and add them to x at once: then x waits on one addition a step, not on two products in
// turn, and the chain from one step to the next is the scalar one. Measured, -O2 (power_on in
// bench/modexp_bench.cpp): up to 20 limbs the single power ran 15-20% faster and the pair 4-14%;
// from 32 limbs both ran 3-7% slower, the vector units being busy enough.
template <size_t L>
constexpr bool summed_apart = L <= 20;

template <bool high, size_t L>
TZ_IFMA_INLINE void add_halves(accumulator<L>& x, const product& p, __m512i b, __m512i y) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    if constexpr (summed_apart<L>) {
      const __m512i ab = madd52<high>(_mm512_setzero_si512(), load<__m512i>(p.a + 8 * v), b);
      x.r[v] = _mm512_add_epi64(x.r[v], madd52<high>(ab, load<__m512i>(p.m + 8 * v), y));
    } else {
      x.r[v] = madd52<high>(x.r[v], load<__m512i>(p.a + 8 * v), b);
      x.r[v] = madd52<high>(x.r[v], load<__m512i>(p.m + 8 * v), y);
    }
  }
  if constexpr (accumulator<L>::tail) {
    const __m256i bt = _mm512_castsi512_si256(b), yt = _mm512_castsi512_si256(y);
    if constexpr (summed_apart<L>) {
      const __m256i ab = madd52<high>(_mm256_setzero_si256(), load<__m256i>(p.a + 8 * Z), bt);
      x.t = _mm256_add_epi64(x.t, madd52<high>(ab, load<__m256i>(p.m + 8 * Z), yt));
    } else {
      x.t = madd52<high>(x.t, load<__m256i>(p.a + 8 * Z), bt);
      x.t = madd52<high>(x.t, load<__m256i>(p.m + 8 * Z), yt);
    }
  }
}

// The accumulator one lane down, the lowest lane dropped.
template <size_t L>
TZ_IFMA_INLINE void shift_down(accumulator<L>& x) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = 0; v + 1 < Z; ++v) x.r[v] = _mm512_alignr_epi64(x.r[v + 1], x.r[v], 1);
  if constexpr (accumulator<L>::tail) {
    x.r[Z - 1] = _mm512_alignr_epi64(_mm512_zextsi256_si512(x.t), x.r[Z - 1], 1);
    x.t = _mm256_alignr_epi64(_mm256_setzero_si256(), x.t, 1);
  } else {
    x.r[Z - 1] = _mm512_alignr_epi64(_mm512_setzero_si512(), x.r[Z - 1], 1);
  }
}

// One step of the product, for limb i of b: acc holds the lowest lane. For short products, whose
// time goes in waiting on the chain from one y to the next, the next lowest lane is worked out in
// scalar code too, from the second lane as the step finds it, so that the next y waits on nothing
// from the vector unit of this step; long ones are busy enough with the vectors' work.
template <size_t L>
TZ_IFMA_INLINE void step(accumulator<L>& x, uint64_t& acc, const product& p, size_t i) {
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
  shift_down(x);
  if constexpr (!scalar_second) acc += static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(x.r[0])));
  add_halves<true>(x, p, b, yv);
}

// Lanes below 2^64 back to 52 bits, the value kept (it fits the lanes).
template <size_t L>
TZ_IFMA_INLINE void normalise(accumulator<L>& x) {
  constexpr size_t Z = accumulator<L>::Z;
  constexpr size_t words = (accumulator<L>::lanes + 63) / 64;  // of the lanes' carry bits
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
  // lanes of 2^52 - 1: a lane above 2^52 - 1 generates one, a lane of exactly 2^52 - 1 passes one
  // on, resolved 64 lanes at a time by one addition, the carry out of each 64 passed to the next.
  uint64_t generate[words] = {}, propagate[words] = {}, carried[words];
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    generate[v / 8] |= static_cast<uint64_t>(_mm512_cmpgt_epu64_mask(x.r[v], mask)) << (8 * (v % 8));
    propagate[v / 8] |= static_cast<uint64_t>(_mm512_cmpeq_epu64_mask(x.r[v], mask)) << (8 * (v % 8));
  }
  if constexpr (accumulator<L>::tail) {
    generate[Z / 8] |= static_cast<uint64_t>(_mm256_cmpgt_epu64_mask(x.t, mask_t)) << (8 * (Z % 8));
    propagate[Z / 8] |= static_cast<uint64_t>(_mm256_cmpeq_epu64_mask(x.t, mask_t)) << (8 * (Z % 8));
  }
  uint64_t in = 0;
  for (size_t w = 0; w < words; ++w) {
    const uint128 sum = static_cast<uint128>((generate[w] << 1) | in) + propagate[w];
    carried[w] = static_cast<uint64_t>(sum) ^ propagate[w];
    in = (generate[w] >> 63) | static_cast<uint64_t>(sum >> 64);
  }
  const __m512i one = _mm512_set1_epi64(1);
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    const auto lanes = static_cast<__mmask8>(carried[v / 8] >> (8 * (v % 8)));
    x.r[v] = _mm512_and_si512(_mm512_mask_add_epi64(x.r[v], lanes, x.r[v], one), mask);
  }
  if constexpr (accumulator<L>::tail) {
    const auto lanes = static_cast<__mmask8>((carried[Z / 8] >> (8 * (Z % 8))) & 0xF);
    x.t = _mm256_and_si256(_mm256_mask_add_epi64(x.t, lanes, x.t, _mm512_castsi512_si256(one)), mask_t);
  }
}

template <size_t L>
TZ_IFMA_INLINE void store(uint64_t* out, const accumulator<L>& x) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) _mm512_store_si512(out + 8 * v, x.r[v]);
  if constexpr (accumulator<L>::tail) _mm256_store_si256(reinterpret_cast<__m256i*>(out + 8 * Z), x.t);
}

template <size_t L, size_t K>
TZ_IFMA_INLINE void start(accumulator<L>* x, uint64_t* acc) {
  TZ_UNROLL
  for (size_t k = 0; k < K; ++k) {
    TZ_UNROLL
    for (size_t v = 0; v < accumulator<L>::Z; ++v) x[k].r[v] = _mm512_setzero_si512();
    x[k].t = _mm256_setzero_si256();
    acc[k] = 0;
  }
}

template <size_t L, size_t K>
TZ_IFMA_INLINE void finish(accumulator<L>* x, const uint64_t* acc, const product* p) {
  TZ_UNROLL
  for (size_t k = 0; k < K; ++k) {
    x[k].r[0] = _mm512_mask_set1_epi64(x[k].r[0], 1, static_cast<long long>(acc[k]));
    normalise(x[k]);
    store(p[k].r, x[k]);
  }
}

// K products of L limbs, for K moduli, interleaved: each fills the other's waits on the chain
// from one y to the next.
template <size_t L, size_t K>
TZ_IFMA __attribute__((noinline)) void mul_k(const product* p) {
  accumulator<L> x[K];
  uint64_t acc[K];
  start<L, K>(x, acc);
  for (size_t i = 0; i < L; ++i) {
    TZ_UNROLL
    for (size_t k = 0; k < K; ++k) step(x[k], acc[k], p[k], i);
  }
  finish<L, K>(x, acc, p);
}

// ---- Squares ----
//
// a a needs each cross product a_i a_j (i < j) once, doubled. The multiplier reads 52 bits, so
// the doubled limbs are those of 2a (below 4m <= R, so it fits the limbs): b_j = d_j + t_(j-1),
// with d_j = 2 a_j mod 2^52 (even, so the carry in never spills) and t_j the top bit of a_j.
// Then a a = sum_i a_i B^i (b_(i+2) B^(i+2) + ...) + G, where G = sum_i a_i a_i B^(2i) +
// a_i d_(i+1) B^(2i+1) (the terms at lanes i and i + 1 of row i, where b's carries belong to the
// row below): step i of the square adds a_i times b's lanes from i + 2 up in place of a b_i, so
// the vectors wholly below lane i + 2 take no row work (at 20 limbs, 336 of the product's 400
// multiplications in 256-bit halves), and the row is b under one mask. G's lower half starts the
// accumulator, its upper half (lanes no y reads) joins at the end. A lane still takes at most
// four terms below 2^52 a step and G two more, below (4 L + 2) 2^52 < 2^64; the result is the
// product's, (a a + y m) / R, below 2m.

// b, and G's halves, in the accumulator's shape.
template <size_t L>
struct square_operand {
  accumulator<L> b, low, high;
};

template <size_t L>
TZ_IFMA_INLINE void prepare_square(square_operand<L>& o, const uint64_t* a) {
  constexpr size_t Z = accumulator<L>::Z, W = (L + 7) / 8;  // W: the rows of a value in memory
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(limb_mask)), zero = _mm512_setzero_si512();
  __m512i av[W], dv[W + 1], bv[W], even[W], odd[W];
  __m512i below = zero;  // the top bits of the vector below
  TZ_UNROLL
  for (size_t v = 0; v < W; ++v) {
    av[v] = load<__m512i>(a + 8 * v);
    const __m512i top = _mm512_srli_epi64(av[v], 51);
    dv[v] = _mm512_and_si512(_mm512_slli_epi64(av[v], 1), mask);
    bv[v] = _mm512_add_epi64(dv[v], _mm512_alignr_epi64(top, below, 7));
    below = top;
  }
  dv[W] = zero;
  // Lane i of even: G's position 2i; of odd: 2i + 1.
  TZ_UNROLL
  for (size_t v = 0; v < W; ++v) {
    const __m512i a_up = _mm512_alignr_epi64(av[v], v > 0 ? av[v - 1] : zero, 7);
    const __m512i d_down = _mm512_alignr_epi64(dv[v + 1], dv[v], 1);
    even[v] = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, a_up, dv[v]), av[v], av[v]);
    odd[v] = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, av[v], av[v]), av[v], d_down);
  }
  // Interleaved: G's positions in order, eight to a vector.
  const __m512i lower = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
  const __m512i upper = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
  __m512i g[2 * W];
  TZ_UNROLL
  for (size_t w = 0; w < 2 * W; ++w)
    g[w] = _mm512_permutex2var_epi64(even[w / 2], w % 2 == 0 ? lower : upper, odd[w / 2]);
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    o.b.r[v] = bv[v];
    o.low.r[v] = g[v];
    o.high.r[v] = accumulator<L>::tail ? _mm512_alignr_epi64(g[Z + v + 1], g[Z + v], 4) : g[Z + v];
  }
  if constexpr (accumulator<L>::tail) {
    o.b.t = _mm512_castsi512_si256(bv[Z]);
    o.low.t = _mm512_castsi512_si256(g[Z]);
    o.high.t = _mm512_extracti64x4_epi64(g[2 * Z], 1);
  }
}

// Zeros, then ones: eight lanes loaded from 16 - s lanes in are ones from lane s up.
alignas(64) constexpr uint64_t ones_from[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull,
                                                ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};

// The row of step i, for i in [8P, 8P + 8): b's lanes from i + 2 up. Vectors below P stay unset
// (the row has nothing there); P and the next are masked, by masks at offsets set by the step
// (public), the rest is b.
template <size_t L, size_t P>
TZ_IFMA_INLINE void row_of(accumulator<L>& row, const accumulator<L>& b, size_t i) {
  constexpr size_t Z = accumulator<L>::Z;
  TZ_UNROLL
  for (size_t v = P; v < Z; ++v) {
    if (v <= P + 1)
      row.r[v] = _mm512_and_si512(b.r[v], _mm512_loadu_si512(ones_from + 14 + 8 * v - i));
    else
      row.r[v] = b.r[v];
  }
  if constexpr (accumulator<L>::tail) {
    if constexpr (Z <= P + 1)
      row.t = _mm256_and_si256(b.t,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ones_from + 14 + 8 * Z - i)));
    else
      row.t = b.t;
  }
}

// x + the low (or high) halves of the row times a_i and of m y, the row from vector P up, the two
// summed apart (squares run up to 20 limbs only, where that measured faster).
template <bool high, size_t L, size_t P>
TZ_IFMA_INLINE void add_row_halves(accumulator<L>& x, const accumulator<L>& row, const product& p, __m512i ai,
                                   __m512i y) {
  constexpr size_t Z = accumulator<L>::Z;
  static_assert(summed_apart<L>, "squares as short as the products summed apart");
  TZ_UNROLL
  for (size_t v = 0; v < Z; ++v) {
    const __m512i r = v < P ? _mm512_setzero_si512() : madd52<high>(_mm512_setzero_si512(), row.r[v], ai);
    x.r[v] = _mm512_add_epi64(x.r[v], madd52<high>(r, load<__m512i>(p.m + 8 * v), y));
  }
  if constexpr (accumulator<L>::tail) {
    const __m256i r = madd52<high>(_mm256_setzero_si256(), row.t, _mm512_castsi512_si256(ai));
    x.t = _mm256_add_epi64(x.t, madd52<high>(r, load<__m256i>(p.m + 8 * Z), _mm512_castsi512_si256(y)));
  }
}

// The lowest lanes of a square's accumulator, in scalars: lane 0; with the lookahead, lane 1; and
// lane 2 for step 0.
struct low_lanes {
  uint64_t first, second, third;
};

// Step i of the square, i in [8P, 8P + 8): as step() with the row for a b_i. The row has nothing
// in lanes 0 and 1, so the lowest lane plus m0 y is 0 mod 2^52: the low 52 bits of the two sum
// to 0 or to 2^52, and the lane stays off the chain of multiplications.
//
// A pair reads lane 1 at the start of the step, as the product does. One square alone
// (`ahead`) keeps lanes 0 and 1 in scalars and reads lane 2 a step ahead (the row adds to lane 2
// in step 0 only), so that its next y waits on no broadcast, product and extraction of the vector
// unit's: measured, -O2, 6% faster alone at 20 limbs and 10% slower in the pair, whose two
// chains fill each other's waits and where the further scalar work costs more.
template <size_t L, size_t P, bool ahead, bool first>
TZ_IFMA_INLINE void square_step(accumulator<L>& x, low_lanes& low, const accumulator<L>& b, const product& p,
                                size_t i) {
  const uint64_t ai = p.a[i];
  uint64_t lane = first ? (ahead ? low.third : low.second) : 0;  // lane 2 ahead, else lane 1
  if constexpr (!first)
    lane = static_cast<uint64_t>(ahead ? _mm_cvtsi128_si64(_mm512_extracti32x4_epi32(x.r[0], 1))
                                       : _mm_extract_epi64(_mm512_castsi512_si128(x.r[0]), 1));
  const uint64_t f = low.first;
  const uint64_t y = (f * p.k) & limb_mask;
  const uint64_t carry = (f >> 52) + static_cast<uint64_t>((f & limb_mask) != 0) +
                         static_cast<uint64_t>((static_cast<uint128>(p.m[0]) * y) >> 52);
  if constexpr (ahead) {
    const uint128 u = static_cast<uint128>(p.m[1]) * y;
    low.first = carry + low.second + (static_cast<uint64_t>(u) & limb_mask);
    low.second = lane + static_cast<uint64_t>(u >> 52) + ((p.m[2] * y) & limb_mask);
    if constexpr (first) low.second += (ai * (((2 * p.a[2]) & limb_mask) + (p.a[1] >> 51))) & limb_mask;
  } else {
    low.first = carry + lane + ((p.m[1] * y) & limb_mask);
  }
  accumulator<L> row;
  row_of<L, P>(row, b, i);
  const __m512i av = _mm512_set1_epi64(static_cast<long long>(ai));
  const __m512i yv = _mm512_set1_epi64(static_cast<long long>(y));
  add_row_halves<false, L, P>(x, row, p, av, yv);
  shift_down(x);
  add_row_halves<true, L, P>(x, row, p, av, yv);
}

template <size_t L, size_t K, size_t P>
TZ_IFMA_INLINE void square_steps(accumulator<L>* x, low_lanes* low, const square_operand<L>* o, const product* p) {
  constexpr size_t end = 8 * P + 8 < L ? 8 * P + 8 : L;
  size_t i = 8 * P;
  if constexpr (P == 0) {
    TZ_UNROLL
    for (size_t k = 0; k < K; ++k) square_step<L, P, K == 1, true>(x[k], low[k], o[k].b, p[k], 0);
    i = 1;
  }
  for (; i < end; ++i) {
    TZ_UNROLL
    for (size_t k = 0; k < K; ++k) square_step<L, P, K == 1, false>(x[k], low[k], o[k].b, p[k], i);
  }
}
template <size_t L, size_t K, size_t... P>
TZ_IFMA_INLINE void square_steps(accumulator<L>* x, low_lanes* low, const square_operand<L>* o, const product* p,
                                 std::index_sequence<P...>) {
  (square_steps<L, K, P>(x, low, o, p), ...);
}

// K squares of L limbs (p[k].b unused), interleaved; the steps run eight at a time, each eight
// with the vectors below it left out at compile time.
template <size_t L, size_t K>
TZ_IFMA __attribute__((noinline)) void sqr_k(const product* p) {
  constexpr size_t Z = accumulator<L>::Z;
  accumulator<L> x[K];
  low_lanes low[K];
  square_operand<L> o[K];
  TZ_UNROLL
  for (size_t k = 0; k < K; ++k) {
    prepare_square(o[k], p[k].a);
    x[k] = o[k].low;
    // G's lowest lanes again in scalar code, so that the first y waits on no vector.
    const uint64_t a0 = p[k].a[0], a1 = p[k].a[1], d1 = (2 * a1) & limb_mask;
    const uint128 square = static_cast<uint128>(a0) * a0, next = static_cast<uint128>(a0) * d1;
    low[k] = {static_cast<uint64_t>(square) & limb_mask,
              static_cast<uint64_t>(square >> 52) + (static_cast<uint64_t>(next) & limb_mask),
              ((a1 * a1) & limb_mask) + static_cast<uint64_t>(next >> 52)};
  }
  square_steps<L, K>(x, low, o, p, std::make_index_sequence<(L + 7) / 8>());
  TZ_UNROLL
  for (size_t k = 0; k < K; ++k) {
    x[k].r[0] = _mm512_mask_set1_epi64(x[k].r[0], 1, static_cast<long long>(low[k].first));
    if constexpr (K == 1)
      x[k].r[0] = _mm512_mask_set1_epi64(x[k].r[0], 2, static_cast<long long>(low[k].second));
    TZ_UNROLL
    for (size_t v = 0; v < Z; ++v) x[k].r[v] = _mm512_add_epi64(x[k].r[v], o[k].high.r[v]);
    if constexpr (accumulator<L>::tail) x[k].t = _mm256_add_epi64(x[k].t, o[k].high.t);
    normalise(x[k]);
    store(p[k].r, x[k]);
  }
}

// The products and squares by length, at index L / 2 (limbs52 gives even lengths only), null
// where no modulus length comes or, for squares, where the product serves.
using mul_fn = void (*)(const product*);
constexpr size_t served(size_t L) {
  for (size_t n = smallest; n <= largest; ++n)
    if (limbs52(n) == L) return true;
  return false;
}
// Squares apart from products up to this many limbs, of lengths of whole 256-bit vectors; one
// square alone from squares_alone_from. Measured, -O2, against the product (the least time of a
// value squared over and over): at 12, 16 and 20 limbs the pair 2%, 5% and 5% faster, one alone
// 4% slower, 1% and 6% faster; at 24 the pair ties and one alone is 8% slower; from 28 both 2-5%
// slower.
constexpr size_t squares_up_to = 20, squares_alone_from = 16;
template <bool square, size_t L, size_t K>
constexpr mul_fn kernel_of() {
  if constexpr (!served(L))
    return nullptr;
  else if constexpr (!square)
    return &mul_k<L, K>;
  else if constexpr (L % 4 == 0 && L <= squares_up_to && (K == 2 || L >= squares_alone_from))
    return &sqr_k<L, K>;
  else
    return nullptr;
}
template <bool square, size_t K, size_t... I>
constexpr std::array<mul_fn, sizeof...(I)> by_length(std::index_sequence<I...>) {
  return {kernel_of<square, 2 * I, K>()...};
}
// Two interleaved gain while their accumulators fit the registers; longer pairs go one by one
// (measured, -O2: two of 60 limbs interleaved 33% faster than one after the other; of 80, 40%
// slower).
constexpr size_t interleaved_up_to = 64;
constexpr auto single_products = by_length<false, 1>(std::make_index_sequence<limbs52(largest) / 2 + 1>());
constexpr auto pair_products = by_length<false, 2>(std::make_index_sequence<interleaved_up_to / 2 + 1>());
constexpr auto single_squares = by_length<true, 1>(std::make_index_sequence<squares_up_to / 2 + 1>());
constexpr auto pair_squares = by_length<true, 2>(std::make_index_sequence<squares_up_to / 2 + 1>());
static_assert(squares_up_to <= interleaved_up_to, "pairs of squares interleaved");

// All ones in the lanes where at equals want, zero elsewhere, by arithmetic: a comparison into a
// mask register would invite the compiler to fold the table's loads into masked loads, whose
// cache behaviour may depend on the mask.
TZ_IFMA_INLINE __m512i lanes_equal(__m512i at, __m512i want) {
  const __m512i d = _mm512_xor_si512(at, want);
  const __m512i nonzero = _mm512_srli_epi64(_mm512_or_si512(d, _mm512_sub_epi64(_mm512_setzero_si512(), d)), 63);
  return _mm512_sub_epi64(nonzero, _mm512_set1_epi64(1));
}

// out[0 .. 8 C) = table[index], the entries `stride` limbs apart: every row of every entry
// loaded whole and kept or dropped in registers (r | (row & mask), one ternary-logic operation).
template <size_t C>
TZ_IFMA __attribute__((noinline)) void pick_rows(uint64_t* out, const uint64_t* table, uint64_t index, size_t entries,
                                                 size_t stride) {
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  __m512i r[C];
  TZ_UNROLL
  for (size_t v = 0; v < C; ++v) r[v] = _mm512_setzero_si512();
  for (size_t j = 0; j < entries; ++j) {
    const __m512i take = lanes_equal(_mm512_set1_epi64(static_cast<long long>(j)), want);
    TZ_UNROLL
    for (size_t v = 0; v < C; ++v)
      r[v] = _mm512_ternarylogic_epi64(r[v], _mm512_load_si512(table + j * stride + 8 * v), take, 0xF8);
  }
  TZ_UNROLL
  for (size_t v = 0; v < C; ++v) _mm512_store_si512(out + 8 * v, r[v]);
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

// The constants of `halves` moduli: the moduli, the c and 1 as values of the form (one for each
// half), then the k.
size_t constants_limbs(size_t n, size_t halves) { return 3 * halves * lanes(n) + halves; }

void prepare(uint64_t* constants, const uint64_t* const* moduli, const uint64_t* const* into_form, size_t halves,
             size_t n) {
  const size_t l = lanes(n);
  uint64_t* m = constants;
  uint64_t* c = m + halves * l;
  uint64_t* one = c + halves * l;
  uint64_t* k = one + halves * l;
  for (size_t h = 0; h < halves; ++h) {
    to_radix52(m + h * l, l, moduli[h], n);
    if (into_form[h] != nullptr) to_radix52(c + h * l, l, into_form[h], n);
    for (size_t j = 0; j < l; ++j) one[h * l + j] = j == 0 ? 1 : 0;
    k[h] = bn_limbs::negated_inverse(moduli[h][0]) & limb_mask;
  }
}

void to_lanes(uint64_t* out, const uint64_t* in, size_t n) { to_radix52(out, lanes(n), in, n); }
void from_lanes(uint64_t* out, const uint64_t* in, size_t n) { from_radix52(out, n, in, limbs52(n)); }

// Every half by the single or the pair's function of its length.
// Every half by the single or the pair's function of its length, `times` over, each result the
// next operand (a square's).
template <size_t S, size_t P>
void run(const std::array<mul_fn, S>& singles, const std::array<mul_fn, P>& pairs, uint64_t* r, const uint64_t* a,
         const uint64_t* b, const uint64_t* constants, size_t n, size_t halves, size_t times = 1) {
  const size_t l = lanes(n), L = limbs52(n);
  const uint64_t* m = constants;
  const uint64_t* k = constants + 3 * halves * l;
  if (halves == 2 && L / 2 < P) {
    const mul_fn f = pairs[L / 2];
    product p[2] = {{r, a, b, m, k[0]}, {r + l, a + l, b + l, m + l, k[1]}};
    for (size_t t = 0; t < times; ++t) {
      f(p);
      p[0].a = p[0].b = p[0].r, p[1].a = p[1].b = p[1].r;
    }
    return;
  }
  const mul_fn f = singles[L / 2];
  for (size_t h = 0; h < halves; ++h) {
    product p = {r + h * l, a + h * l, b + h * l, m + h * l, k[h]};
    for (size_t t = 0; t < times; ++t) {
      f(&p);
      p.a = p.b = p.r;
    }
  }
}

void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* constants, size_t n, size_t halves) {
  run(single_products, pair_products, r, a, b, constants, n, halves);
}

void sqr(uint64_t* r, const uint64_t* a, const uint64_t* constants, size_t n, size_t halves, size_t times) {
  const size_t L = limbs52(n);
  if (L > squares_up_to || (halves == 2 ? pair_squares : single_squares)[L / 2] == nullptr)
    run(single_products, pair_products, r, a, a, constants, n, halves, times);
  else
    run(single_squares, pair_squares, r, a, a, constants, n, halves, times);
}

// Up to eight rows at a time, so that the rows picked stay in registers.
void pick(uint64_t* out, const uint64_t* table, size_t n, size_t entries, const uint64_t* index, size_t halves) {
  const size_t l = lanes(n), stride = halves * l;
  for (size_t h = 0; h < halves; ++h) {
    for (size_t v = 0; v < l / 8; v += 8) {
      const size_t rows = l / 8 - v;
      uint64_t* to = out + h * l + 8 * v;
      const uint64_t* from = table + h * l + 8 * v;
      switch (rows < 8 ? rows : 8) {
        case 1: pick_rows<1>(to, from, index[h], entries, stride); break;
        case 2: pick_rows<2>(to, from, index[h], entries, stride); break;
        case 3: pick_rows<3>(to, from, index[h], entries, stride); break;
        case 4: pick_rows<4>(to, from, index[h], entries, stride); break;
        case 5: pick_rows<5>(to, from, index[h], entries, stride); break;
        case 6: pick_rows<6>(to, from, index[h], entries, stride); break;
        case 7: pick_rows<7>(to, from, index[h], entries, stride); break;
        default: pick_rows<8>(to, from, index[h], entries, stride); break;
      }
    }
  }
}

void clear() { tz_clear_vector_registers(); }

constexpr bn_kernels::lane_kernel<uint64_t> kernel = {
    &serves, &lanes, &entry_shift, &constants_limbs, &prepare, &to_lanes, &from_lanes, &mul, &sqr, &pick, &clear,
    // From these lengths up the powers run here (measured by power_on in bench/modexp_bench.cpp,
    // -O2): the fixed window and the pair win from the smallest; the sliding window with a short
    // exponent, whose entry is one division and whose products are few, ties the scalar kernels
    // up to 12 limbs and wins from 16 (6.4 against 7.1 us).
    smallest, 16, smallest};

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
    k.lane = &bn_ifma::kernel;
    bn_ifma::use_products(k);
    return k;
  }();
  return bn_ifma::available() ? &kernels : nullptr;
}

#endif
