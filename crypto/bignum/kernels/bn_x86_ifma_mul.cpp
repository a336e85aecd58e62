// Products and squares of 64-bit limbs on AVX-512 IFMA: the basecase slots of ifma_set().
//
// Written with compiler intrinsics in functions that carry target attributes; the library is
// built for the baseline processor and comes here only after bn_ifma::available() says yes.
//
// The operands go to radix 2^52 once, into zero-padded arrays on the stack: 13 words are exactly
// 16 limbs of 52 bits (a span), so a conversion is a fixed pattern of lane permutes and shifts
// for every span. The product is then formed by columns, eight at a time (a block, one 512-bit
// vector), in order from the lowest: column c gathers the low halves of a_i b_j with i + j = c
// and the high halves with i + j + 1 = c (vpmadd52luq, vpmadd52huq). For block k the loop walks
// j up the shorter operand b, broadcasting b_j, and loads the longer one's limbs a[8k - j ..
// 8k - j + 8) unaligned: lane t then holds a_(8k+t-j), whose low half with b_j and high half with
// b_(j-1) belong to column 8k + t. Nothing is shifted between steps, so the only chains are
// the accumulators', several to a block so that the multiplier never waits on its own latency;
// the zeros around the operand take the ends of the ranges. A column sums at most 2 min(la, lb)
// terms below 2^52 (plus a limb of r when accumulating), far below 2^64 for the lengths served.
//
// A square forms each cross product once: for j up to 4k + 4 the lanes whose a_i is not below
// a_j are masked off (the masks follow from k and j, never from values), from there on no lane
// needs it; the sum is doubled and the diagonal, a_i^2 at columns 2i and 2i + 1, added.
//
// Each finished block is brought to 52-bit lanes at once: every lane's bits above 52 move up a
// lane (the top lane's into the next block), leaving lanes below 2^52 + 2^13, whose last carries
// (a lane above 2^52 - 1 generates one, a lane of exactly 2^52 - 1 passes one on) resolve as one
// addition of lane masks, as in a carry-lookahead adder, its carry out going to the next block.
// Two blocks are a span: 13 words, stored into r (masked at its end). A block never waits on the
// blocks above it, so the processor overlaps one block's carries with the next one's products.
//
// Everything runs in constant flow: trip counts, masks and addresses come from the lengths alone;
// the values meet only the multiplier, adds, shifts and lane masks. The radix-2^52 copies are
// wiped and the vector registers cleared before returning.
#include "crypto/bignum/kernels/bn_ifma_mul.h"
#include "crypto/bignum/kernels/bn_kernels.h"

#ifdef TZ_BN_HAVE_IFMA

#include <cstddef>

#include "crypto/bignum/kernels/bn_ifma_intrinsics.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"
#include "crypto/secret.h"

namespace bn_ifma {
namespace {

using limb = uint64_t;

constexpr limb limb_mask = (limb(1) << 52) - 1;

// 13 words of 64 bits are 16 limbs of 52 bits.
constexpr size_t span_words = 13, span_limbs = 16;
constexpr size_t spans(size_t words) { return (words + span_words - 1) / span_words; }
constexpr size_t limbs52(size_t words) { return (64 * words + 51) / 52; }

// The longest operand converted in one go (words); a longer a is taken in pieces this long.
constexpr size_t piece_words = 128;
// Steps of a block's loop unrolled, each with accumulators of its own.
constexpr size_t unroll = 4;
// Zeros on both sides of an operand in radix 2^52: the loads reach 7 + unroll limbs below it
// and, through the broadcasts and the square's first steps, 8 + unroll above its length.
constexpr size_t pad = 16;
static_assert(pad >= 8 + unroll, "the loads stay within the zeros");
static_assert(unroll >= 4, "a square's first four steps take an accumulator each");
constexpr size_t operand_limbs = pad + span_limbs * spans(piece_words) + pad;
// Every column's sum stays below 2^64 (the opening comment).
static_assert(2 * limbs52(piece_words) + 3 < (size_t(1) << 12), "no column overflows");

// ---- Lane tables of the conversions ----

struct lanes {
  alignas(64) limb v[8];
};

// Words to limbs: limb t of a span is bits 52t .. 52t + 51, in word 52t / 64 shifted down by
// 52t % 64, and the next word shifted up by the rest (64 gives zero).
struct to52_table {
  lanes word[2], next[2], down[2], up[2];
};
constexpr to52_table make_to52() {
  to52_table t{};
  for (size_t i = 0; i < span_limbs; ++i) {
    const size_t bit = 52 * i;
    t.word[i / 8].v[i % 8] = bit / 64;
    t.next[i / 8].v[i % 8] = bit / 64 + 1;
    t.down[i / 8].v[i % 8] = bit % 64;
    t.up[i / 8].v[i % 8] = 64 - bit % 64;
  }
  return t;
}
constexpr to52_table to52 = make_to52();

// Limbs to words: word w is limb 64w / 52 shifted down by s = 64w % 52, the next limb shifted up
// by 52 - s and the one after by 104 - s (64 or more gives zero). Lanes 13 to 15 are never stored.
struct from52_table {
  lanes limb0[2], limb1[2], limb2[2], down[2], up1[2], up2[2];
};
constexpr from52_table make_from52() {
  from52_table t{};
  for (size_t w = 0; w < span_limbs; ++w) {
    const size_t bit = 64 * (w < span_words ? w : 0), j = bit / 52, s = bit % 52;
    t.limb0[w / 8].v[w % 8] = j;
    t.limb1[w / 8].v[w % 8] = j + 1;
    t.limb2[w / 8].v[w % 8] = (j + 2) % span_limbs;  // beyond the span only where its shift drops it
    t.down[w / 8].v[w % 8] = s;
    t.up1[w / 8].v[w % 8] = 52 - s;
    t.up2[w / 8].v[w % 8] = 104 - s;
  }
  return t;
}
constexpr from52_table from52 = make_from52();

// ---- Vectors ----

TZ_IFMA_INLINE __m512i load(const lanes& l) { return _mm512_load_si512(l.v); }
TZ_IFMA_INLINE __m512i loadu(const limb* at) { return _mm512_loadu_si512(at); }
TZ_IFMA_INLINE __m512i broadcast(const limb* at) { return _mm512_set1_epi64(static_cast<long long>(*at)); }
TZ_IFMA_INLINE __m512i zero() { return _mm512_setzero_si512(); }

// The first n of eight lanes (n may exceed 8).
constexpr __mmask8 first_lanes(size_t n) { return n >= 8 ? __mmask8(0xFF) : static_cast<__mmask8>((1u << n) - 1); }

// A span of words at `at`, of which `words` exist (the others read as zero): w0 holds words 0 to
// 7, w1 words 8 to 12.
TZ_IFMA_INLINE void load_span(const limb* at, size_t words, __m512i& w0, __m512i& w1) {
  w0 = _mm512_maskz_loadu_epi64(first_lanes(words), at);
  w1 = _mm512_maskz_loadu_epi64(first_lanes(words < 8 ? 0 : words - 8 < 5 ? words - 8 : 5), at + 8);
}
TZ_IFMA_INLINE void store_span(limb* at, size_t words, __m512i w0, __m512i w1) {
  _mm512_mask_storeu_epi64(at, first_lanes(words), w0);
  _mm512_mask_storeu_epi64(at + 8, first_lanes(words < 8 ? 0 : words - 8 < 5 ? words - 8 : 5), w1);
}

TZ_IFMA_INLINE void words_to_limbs(__m512i w0, __m512i w1, __m512i out[2]) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(limb_mask));
  for (size_t h = 0; h < 2; ++h) {
    const __m512i lo = _mm512_permutex2var_epi64(w0, load(to52.word[h]), w1);
    const __m512i hi = _mm512_permutex2var_epi64(w0, load(to52.next[h]), w1);
    out[h] = _mm512_and_si512(
        _mm512_or_si512(_mm512_srlv_epi64(lo, load(to52.down[h])), _mm512_sllv_epi64(hi, load(to52.up[h]))), mask);
  }
}

// Limbs below 2^52 to words.
TZ_IFMA_INLINE void limbs_to_words(__m512i l0, __m512i l1, __m512i& w0, __m512i& w1) {
  __m512i w[2];
  for (size_t h = 0; h < 2; ++h) {
    const __m512i x0 = _mm512_permutex2var_epi64(l0, load(from52.limb0[h]), l1);
    const __m512i x1 = _mm512_permutex2var_epi64(l0, load(from52.limb1[h]), l1);
    const __m512i x2 = _mm512_permutex2var_epi64(l0, load(from52.limb2[h]), l1);
    w[h] = _mm512_ternarylogic_epi64(_mm512_srlv_epi64(x0, load(from52.down[h])),
                                     _mm512_sllv_epi64(x1, load(from52.up1[h])),
                                     _mm512_sllv_epi64(x2, load(from52.up2[h])), 0xFE);  // a | b | c
  }
  w0 = w[0];
  w1 = w[1];
}

// The `words` words at in as limbs of 52 bits at out, whole spans, zeros above the value.
TZ_IFMA_INLINE void to_radix52(limb* out, const limb* in, size_t words) {
  for (size_t s = 0; s < spans(words); ++s) {
    __m512i w0, w1, l[2];
    load_span(in + span_words * s, words - span_words * s, w0, w1);
    words_to_limbs(w0, w1, l);
    _mm512_storeu_si512(out + span_limbs * s, l[0]);
    _mm512_storeu_si512(out + span_limbs * s + 8, l[1]);
  }
}

// ---- Blocks of columns ----

template <bool high>
TZ_IFMA_INLINE __m512i madd52(__m512i r, __m512i u, __m512i v) {
  return high ? _mm512_madd52hi_epu64(r, u, v) : _mm512_madd52lo_epu64(r, u, v);
}

// A block's sums: `unroll` of low halves and as many of high ones, so that no multiplier waits
// on the one before it.
struct sums {
  __m512i lo[unroll], hi[unroll];

  TZ_IFMA_INLINE sums() {
    TZ_UNROLL
    for (size_t u = 0; u < unroll; ++u) lo[u] = hi[u] = zero();
  }
  TZ_IFMA_INLINE __m512i total() const {
    __m512i s = _mm512_add_epi64(lo[0], hi[0]);
    TZ_UNROLL
    for (size_t u = 1; u < unroll; ++u) s = _mm512_add_epi64(s, _mm512_add_epi64(lo[u], hi[u]));
    return s;
  }

  // The steps j = first .. last of block k (rounded up to whole unrolled rounds, the extra steps
  // meeting zeros): lo += a[8k - j ..] b_j, hi += the high halves of a[8k - j ..] b_(j-1).
  TZ_IFMA_INLINE void steps(const limb* a, const limb* b, size_t k, size_t first, size_t last) {
    if (first > last) return;
    const limb* x = a + (static_cast<ptrdiff_t>(8 * k) - static_cast<ptrdiff_t>(first));
    const limb* y = b + first;
    __m512i before = broadcast(y - 1);
    for (size_t round = 0; round < (last - first + unroll) / unroll; ++round) {
      TZ_UNROLL
      for (size_t u = 0; u < unroll; ++u) {
        const __m512i xs = loadu(x - u);
        const __m512i now = broadcast(y + u);
        lo[u] = madd52<false>(lo[u], xs, now);
        hi[u] = madd52<true>(hi[u], xs, before);
        before = now;
      }
      x -= unroll;
      y += unroll;
    }
  }
};

// Columns of a b: a of la limbs, b of lb, both with zeros around them.
struct product_columns {
  const limb* a;
  size_t la;
  const limb* b;
  size_t lb;

  TZ_IFMA_INLINE __m512i block(size_t k) const {
    // a[8k - j ..] meets a's limbs for j >= 8k + 1 - la and j <= 8k + 7; b_j and b_(j-1) are
    // limbs of b for j <= lb.
    sums s;
    s.steps(a, b, k, 8 * k + 1 > la ? 8 * k + 1 - la : 0, lb < 8 * k + 7 ? lb : 8 * k + 7);
    return s.total();
  }
};

// Columns of a a: the cross products once, doubled, and the diagonal.
struct square_columns {
  const limb* a;
  size_t la;

  TZ_IFMA_INLINE __m512i block(size_t k) const {
    sums s;
    // Lane t of step j holds a_i, i = 8k + t - j, and takes a_i a_j (low) where t < 2j - 8k and
    // a_i a_(j-1) (high) where t < 2j - 8k - 1: steps from 4k + 1, all lanes from 4k + 5 on.
    const __mmask8 low_lanes[4] = {0x03, 0x0F, 0x3F, 0xFF}, high_lanes[4] = {0x01, 0x07, 0x1F, 0x7F};
    TZ_UNROLL
    for (size_t u = 0; u < 4; ++u) {
      const size_t j = 4 * k + 1 + u;
      const __m512i xs = loadu(a + 8 * k - j);
      s.lo[u] = _mm512_mask_madd52lo_epu64(s.lo[u], low_lanes[u], xs, broadcast(a + j));
      s.hi[u] = _mm512_mask_madd52hi_epu64(s.hi[u], high_lanes[u], xs, broadcast(a + j - 1));
    }
    s.steps(a, a, k, 4 * k + 5, la < 8 * k + 7 ? la : 8 * k + 7);
    const __m512i cross = s.total();
    // Columns 8k + 2u and 8k + 2u + 1 take the low and high halves of a_(4k+u)^2.
    const __m512i d = loadu(a + 4 * k);
    const __m512i interleave = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i diagonal =
        _mm512_permutex2var_epi64(_mm512_madd52lo_epu64(zero(), d, d), interleave, _mm512_madd52hi_epu64(zero(), d, d));
    return _mm512_add_epi64(_mm512_slli_epi64(cross, 1), diagonal);
  }
};

// ---- Carries ----

// What a block passes to the next: the bits above 52 of its lanes, and the carry of its last
// lookahead.
struct carries {
  __m512i lanes;
  limb ripple;
};

// A block's columns as 52-bit limbs, the carries of the block below taken in.
TZ_IFMA_INLINE __m512i settle(__m512i s, carries& c) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(limb_mask));
  const __m512i above = _mm512_srli_epi64(s, 52);
  s = _mm512_add_epi64(_mm512_and_si512(s, mask), _mm512_alignr_epi64(above, c.lanes, 7));
  c.lanes = above;
  // Lanes are now below 2^52 + 2^13: a carry of at most one is left, which ripples through lanes
  // of 2^52 - 1.
  const limb generate = _mm512_cmpgt_epu64_mask(s, mask), propagate = _mm512_cmpeq_epu64_mask(s, mask);
  const limb t = propagate + 2 * generate + c.ripple;
  c.ripple = t >> 8;
  const auto carried = static_cast<__mmask8>(t ^ propagate);
  return _mm512_and_si512(_mm512_mask_add_epi64(s, carried, s, _mm512_set1_epi64(1)), mask);
}

// Lane i of v, i public.
TZ_IFMA_INLINE limb lane(__m512i v, size_t i) {
  return static_cast<limb>(_mm_cvtsi128_si64(
      _mm512_castsi512_si128(_mm512_permutexvar_epi64(_mm512_set1_epi64(static_cast<long long>(i)), v))));
}

// r[0 .. words) = the value of the columns, which fits, or (accumulating) r[0 .. words) + that
// value, whose carry out of r[words - 1] (0 or 1) it returns.
template <bool accumulate, typename Columns>
TZ_IFMA_INLINE limb resolve(limb* r, size_t words, const Columns& columns) {
  // Accumulating, the word above r's comes out of the last span too: the carry.
  const size_t reach = accumulate ? words + 1 : words;
  carries c = {zero(), 0};
  limb beyond = 0;
  for (size_t s = 0; s < spans(reach); ++s) {
    const size_t at = span_words * s, rest = words - at;
    __m512i l[2] = {columns.block(2 * s), columns.block(2 * s + 1)};
    __m512i w0, w1;
    if constexpr (accumulate) {
      __m512i had[2];
      load_span(r + at, rest, w0, w1);
      words_to_limbs(w0, w1, had);
      l[0] = _mm512_add_epi64(l[0], had[0]);
      l[1] = _mm512_add_epi64(l[1], had[1]);
    }
    l[0] = settle(l[0], c);
    l[1] = settle(l[1], c);
    limbs_to_words(l[0], l[1], w0, w1);
    store_span(r + at, rest, w0, w1);
    if (accumulate && s + 1 == spans(reach)) beyond = lane(rest < 8 ? w0 : w1, rest % 8);
  }
  return beyond;
}

// An operand in radix 2^52 with the zeros around it; wiped when it goes.
struct radix52 {
  alignas(64) limb at[operand_limbs];
  size_t used = 0;

  // The words at in (at most piece_words); returns the limbs they need.
  TZ_IFMA_INLINE size_t convert(const limb* in, size_t words) {
    const size_t top = pad + span_limbs * spans(words);
    for (size_t i = 0; i < pad; i += 8) _mm512_store_si512(at + i, zero());
    to_radix52(at + pad, in, words);
    for (size_t i = 0; i < pad; i += 8) _mm512_storeu_si512(at + top + i, zero());
    used = top + pad > used ? top + pad : used;
    return limbs52(words);
  }
  const limb* limbs() const { return at + pad; }
  ~radix52() { crypto_wipe(at, used * sizeof(limb)); }
};

const bn_kernels::set<limb>& scalar() {
  return bn_kernels::adx_set() != nullptr ? *bn_kernels::adx_set() : bn_kernels::portable_set<limb>;
}

TZ_IFMA __attribute__((noinline)) void mul_in_pieces(limb* r, const limb* a, size_t na, const limb* b, size_t nb) {
  radix52 a52, b52;
  if (na <= piece_words && nb <= piece_words) {
    const size_t la = a52.convert(a, na), lb = b52.convert(b, nb);
    resolve<false>(r, na + nb, product_columns{a52.limbs(), la, b52.limbs(), lb});
    return;
  }
  // Piece by piece, each added into r, its carry taken on through the words above it.
  for (size_t i = 0; i < na + nb; ++i) r[i] = 0;
  for (size_t j = 0; j < nb; j += piece_words) {
    const size_t wb = nb - j < piece_words ? nb - j : piece_words;
    const size_t lb = b52.convert(b + j, wb);
    for (size_t i = 0; i < na; i += piece_words) {
      const size_t wa = na - i < piece_words ? na - i : piece_words;
      const size_t la = a52.convert(a + i, wa);
      // The loop walks the shorter piece.
      const product_columns columns = la >= lb ? product_columns{a52.limbs(), la, b52.limbs(), lb}
                                               : product_columns{b52.limbs(), lb, a52.limbs(), la};
      limb* const at = r + i + j;
      const limb carry = resolve<true>(at, wa + wb, columns);
      bn_limbs::add_1(at + wa + wb, at + wa + wb, na + nb - (i + j + wa + wb), carry);
    }
  }
}

TZ_IFMA __attribute__((noinline)) void sqr_whole(limb* r, const limb* a, size_t n) {
  radix52 a52;
  const size_t la = a52.convert(a, n);
  resolve<false>(r, 2 * n, square_columns{a52.limbs(), la});
}

// Measured on an AMD Zen 4 (BM_KernelProducts in bench/bignum_bench.cpp, medians in ns, rows /
// vectors): the vectors pay a fixed cost of some 40 ns (the conversions, each block's carries),
// so the rows keep the short operands: products of 10 x 10 limbs 48 / 55, 12 x 12 67 / 58, 16 x 16
// 106 / 73; squares of 10 limbs 42 / 50, 12: 55 / 50, 16: 73 / 63. With one operand short the
// vectors gain from about 6 limbs (32 x 6 87 / 69, 64 x 4 114 / 102) but not beside a long one
// (256 x 6 675 / 747, 256 x 8 897 / 740): the shorter length decides, at 12. Karatsuba's method
// over the vectors ties with them on one piece and wins beyond it, where they would go piece by
// piece (vectors whole / by Karatsuba to halves): products of 128 limbs 1610 / 1617, 160: 3192 /
// 2467; squares of 128 1080 / 1065, 160 (as a product in pieces) 3276 / 1551.
constexpr size_t mul_from = 12, sqr_from = 12;
constexpr size_t karatsuba_from = piece_words, karatsuba_sqr_from = piece_words;

void mul_basecase(limb* r, const limb* a, size_t na, const limb* b, size_t nb) {
  if ((na < nb ? na : nb) < mul_from)
    scalar().mul_basecase(r, a, na, b, nb);
  else
    mul_vectors(r, a, na, b, nb);
}

void sqr_basecase(limb* r, const limb* a, size_t n) {
  if (n < sqr_from)
    scalar().sqr_basecase(r, a, n);
  else
    sqr_vectors(r, a, n);
}

}  // namespace

void use_products(bn_kernels::set<uint64_t>& k) {
  k.mul_basecase = &mul_basecase;
  k.sqr_basecase = &sqr_basecase;
  k.karatsuba_from = karatsuba_from;
  k.karatsuba_sqr_from = karatsuba_sqr_from;
}

void mul_vectors(limb* r, const limb* a, size_t na, const limb* b, size_t nb) {
  if (na >= nb)
    mul_in_pieces(r, a, na, b, nb);
  else
    mul_in_pieces(r, b, nb, a, na);
  tz_clear_vector_registers();
}

void sqr_vectors(limb* r, const limb* a, size_t n) {
  if (n <= piece_words)
    sqr_whole(r, a, n);
  else
    mul_in_pieces(r, a, n, a, n);
  tz_clear_vector_registers();
}

}  // namespace bn_ifma

#endif
