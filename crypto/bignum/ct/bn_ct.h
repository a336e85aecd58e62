// The constant-flow layer: arithmetic on fixed-length limb arrays, for values that are secret.
//
// The length of every array is public; its value is not. No routine here lets a value choose a
// branch, a memory address or a loop count: booleans are masks (all ones or all zeros, from
// limbs/bn_mask.h), choices are made by masking both candidates, tables are read whole. Only the
// lengths passed in, and exponent bit positions (not the bits), choose a path.
//
// Here: vector select, swap, comparison and masked add and subtract; the secret-divisor division
// of two limbs by one; modular addition and subtraction; the table read and the exponent's
// windows; inversion modulo any odd number by a binary extended Euclid with a fixed count of
// steps; exact division by a public odd number; byte forms. The Montgomery modulus type, with
// the powers and the inverse modulo a prime, is bn_modulus.h beside this file.
//
// Every routine is a template over the limb type, like the limb layer beneath (bn_limbs.h), whose
// branch-free sums and basecase product it re-exports. Scratch space is the caller's; its size is
// given beside each routine.
#ifndef TZ_CRYPTO_BIGNUM_CT_BN_CT_H
#define TZ_CRYPTO_BIGNUM_CT_BN_CT_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/bignum/limbs/bn_mask.h"
#include "crypto/secret.h"

namespace bn_ct {

using bn_limbs::dlimb;
using bn_limbs::limb_bits;

// The widest limb this build has: what the secret paths use.
#ifdef TZ_BN_HAVE_WIDE
using limb = uint64_t;
#else
using limb = uint32_t;
#endif

// ---- Masks (limbs/bn_mask.h) ---------------------------------------------------------------

using bn_limbs::barrier;
using bn_limbs::eq;
using bn_limbs::is_zero;
using bn_limbs::lt;
using bn_limbs::mask_of;
using bn_limbs::mux;

// ---- Fixed-length sums, products and packing (limbs/bn_limbs.h) ------------------------------
// The limb layer's sums, differences and basecase product take the same steps whatever the
// values, so they serve secret operands as they are.

using bn_limbs::add_1;
using bn_limbs::add_n;
using bn_limbs::bit_length;  // public values only
using bn_limbs::pack;
using bn_limbs::sub_1;
using bn_limbs::sub_n;

// r[0 .. na + nb) = a b, na >= nb >= 1 (or na < nb: the portable basecase takes either); r
// overlaps neither operand. A schoolbook product with no branch on the values.
template <typename L>
inline void mul_n(L* r, const L* a, size_t na, const L* b, size_t nb) {
  bn_limbs::mul_basecase(r, a, na, b, nb);
}

// ---- Vectors of n limbs ----------------------------------------------------------------------

// r = mask ? a : b; r may be a or b.
template <typename L>
inline void select_n(L* r, L mask, const L* a, const L* b, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = mux(mask, a[i], b[i]);
}

// Exchanges a and b when mask is all ones.
template <typename L>
inline void swap_n(L mask, L* a, L* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const L t = static_cast<L>(mask & (a[i] ^ b[i]));
    a[i] ^= t;
    b[i] ^= t;
  }
}

template <typename L>
inline void copy_n(L* r, const L* a, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = a[i];
}

template <typename L>
inline void zero_n(L* r, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = 0;
}

template <typename L>
inline L is_zero_n(const L* a, size_t n) {
  L any = 0;
  for (size_t i = 0; i < n; ++i) any |= a[i];
  return is_zero(any);
}

template <typename L>
inline L eq_n(const L* a, const L* b, size_t n) {
  L differ = 0;
  for (size_t i = 0; i < n; ++i) differ |= a[i] ^ b[i];
  return is_zero(differ);
}

// Whether a equals the one-limb value w.
template <typename L>
inline L eq_word_n(const L* a, size_t n, L w) {
  L differ = static_cast<L>(a[0] ^ w);
  for (size_t i = 1; i < n; ++i) differ |= a[i];
  return is_zero(differ);
}

// r = a + (b & mask); returns the carry. r may be a.
template <typename L>
inline L add_masked_n(L* r, const L* a, const L* b, L mask, size_t n) {
  using D = dlimb<L>;
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const D s = static_cast<D>(a[i]) + static_cast<L>(b[i] & mask) + carry;
    r[i] = static_cast<L>(s);
    carry = static_cast<L>(s >> limb_bits<L>);
  }
  return carry;
}

// r = a - (b & mask); returns the borrow. r may be a.
template <typename L>
inline L sub_masked_n(L* r, const L* a, const L* b, L mask, size_t n) {
  using D = dlimb<L>;
  L borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const D s = static_cast<D>(a[i]) - static_cast<L>(b[i] & mask) - borrow;
    r[i] = static_cast<L>(s);
    borrow = static_cast<L>(s >> limb_bits<L>) & 1;
  }
  return borrow;
}

// The count of the n limbs at w that remain when zero limbs at the top are dropped, worked out
// without a branch on the limbs and then made public: for a secret value whose length is about to
// show (a record's layout shows it).
template <typename L>
inline size_t trimmed_length_declassified(const L* w, size_t n) {
  L length = 0;
  for (size_t i = 0; i < n; ++i) length = mux(is_zero(w[i]), length, static_cast<L>(i + 1));
  return static_cast<size_t>(tz_declassify(length));
}

// a < b, as the borrow of a - b, without storing the difference.
template <typename L>
inline L lt_n(const L* a, const L* b, size_t n) {
  using D = dlimb<L>;
  L borrow = 0;
  for (size_t i = 0; i < n; ++i) borrow = static_cast<L>((static_cast<D>(a[i]) - b[i] - borrow) >> limb_bits<L>) & 1;
  return mask_of(borrow);
}

// The number of trailing zero bits of the n limbs at a (n x limb_bits for zero).
template <typename L>
inline L trailing_zeros_n(const L* a, size_t n) {
  L count = 0, found = 0;
  for (size_t i = 0; i < n; ++i) {
    L x = a[i];
    const L zero = is_zero(x);
    L within = 0;
    for (int half = limb_bits<L> / 2; half > 0; half /= 2) {
      const L low_clear = is_zero(static_cast<L>(x & ((L(1) << half) - 1)));
      within = static_cast<L>(within + (static_cast<L>(half) & low_clear));
      x = mux(low_clear, static_cast<L>(x >> half), x);
    }
    within = mux(zero, static_cast<L>(limb_bits<L>), within);
    count = static_cast<L>(count + (within & ~found));
    found |= static_cast<L>(~zero);
  }
  return count;
}

// The number of leading zero bits of the n limbs at a (n x limb_bits for zero).
template <typename L>
inline L leading_zeros_n(const L* a, size_t n) {
  L count = 0, found = 0;
  for (size_t i = n; i-- > 0;) {
    L x = a[i];
    const L zero = is_zero(x);
    L within = 0;
    for (int half = limb_bits<L> / 2; half > 0; half /= 2) {
      const L high_clear = is_zero(static_cast<L>(x >> (limb_bits<L> - half)));
      within = static_cast<L>(within + (static_cast<L>(half) & high_clear));
      x = mux(high_clear, static_cast<L>(x << half), x);
    }
    within = mux(zero, static_cast<L>(limb_bits<L>), within);
    count = static_cast<L>(count + (within & ~found));
    found |= static_cast<L>(~zero);
  }
  return count;
}

// r = a shifted by the public count `amount` over n limbs, toward the top, or toward the bottom
// when `right`; the bits shifted out are dropped (a count of n x limb_bits or more leaves zero).
// r must not overlap a.
template <typename L>
inline void shift_public_n(L* r, const L* a, size_t n, size_t amount, bool right) {
  const size_t limbs = amount / limb_bits<L>, bits = amount % limb_bits<L>;
  for (size_t i = 0; i < n; ++i) {
    // Limb i comes from limb i - limbs and the one below it (toward the top), or from limb
    // i + limbs and the one above it (toward the bottom).
    L near = 0, far = 0;
    if (right) {
      near = i + limbs < n ? a[i + limbs] : 0;
      far = i + limbs + 1 < n ? a[i + limbs + 1] : 0;
      r[i] = bits == 0 ? near : static_cast<L>((near >> bits) | (far << (limb_bits<L> - bits)));
    } else {
      near = i >= limbs ? a[i - limbs] : 0;
      far = i >= limbs + 1 ? a[i - limbs - 1] : 0;
      r[i] = bits == 0 ? near : static_cast<L>((near << bits) | (far >> (limb_bits<L> - bits)));
    }
  }
}

// r = a shifted as shift_public_n does, by the secret count s (below n x limb_bits): a stage for
// each bit of s, each shifting by its public power of two and keeping the result under that
// bit's mask. r may be a; tmp holds n limbs.
template <typename L>
inline void shift_secret_n(L* r, const L* a, size_t n, L s, bool right, L* tmp) {
  copy_n(r, a, n);
  for (size_t amount = 1; amount < n * limb_bits<L>; amount *= 2) {
    shift_public_n(tmp, r, n, amount, right);
    select_n(r, mask_of(static_cast<L>((s / amount) & 1)), tmp, r, n);
  }
}

// (u1 B + u0) / d for u1 < d (the quotient fits a limb), d with its top bit set: a bit at a time,
// the same steps whatever the values. The one division of two limbs by a secret one (a public
// divisor takes bn_limbs::div_2by1 by its reciprocal).
template <typename L>
inline L div_2by1_secret(L u1, L u0, L d) {
  L r = u1, q = 0;
  for (int b = limb_bits<L> - 1; b >= 0; --b) {
    const L out = static_cast<L>(r >> (limb_bits<L> - 1));  // the bit that leaves r on the shift
    r = static_cast<L>((r << 1) | ((u0 >> b) & 1));
    const L take = static_cast<L>(mask_of(out) | ~lt(r, d));
    r = static_cast<L>(r - (d & take));
    q |= static_cast<L>((take & 1) << b);
  }
  return q;
}

// a mod d for a secret d (0 leaves a): d shifted up until its top bit is set, and one
// div_2by1_secret of a shifted alike. The shift counts are secret too; shifts by a count in a
// register take the same time whatever the count.
inline uint32_t mod_word(uint32_t a, uint32_t d) {
  using L = uint32_t;
  const L zero = is_zero(d);
  const L dd = static_cast<L>(d | (zero & 1));
  const L s = leading_zeros_n(&dd, 1);
  const L normal = static_cast<L>(dd << s);
  const L high = static_cast<L>(static_cast<L>(a >> 1) >> (limb_bits<L> - 1 - s)), low = static_cast<L>(a << s);
  const L q = div_2by1_secret(high, low, normal);
  return mux(zero, a, static_cast<L>(static_cast<L>(low - q * normal) >> s));
}

// The reciprocal of a secret d with its top bit set, floor((B^2 - 1) / d) - B, for
// bn_limbs::div_2by1 (whose corrections are by masks): made by one division of fixed steps.
template <typename L>
inline L reciprocal_secret(L d) {
  return div_2by1_secret(static_cast<L>(~d), static_cast<L>(~L(0)), d);
}

// r = u B mod d for u below d, both of n limbs, d with its top bit set (d[n - 1] = dtop, whose
// reciprocal_secret is v). The quotient limb estimated from the top limbs is at most 2 too large
// (Knuth's theorem B), so the remainder is taken and d added back twice under masks. r may be u;
// tmp holds n + 1 limbs.
template <typename L>
inline void mul_base_mod(L* r, const L* u, const L* d, L v, size_t n, L* tmp) {
  const L top = u[n - 1], next = n > 1 ? u[n - 2] : L(0), dtop = d[n - 1];
  // When the top limbs are equal the quotient would not fit a limb; B - 1 stands for it.
  const L equal = eq(top, dtop);
  L rest;
  const L q = mux(equal, static_cast<L>(~L(0)), bn_limbs::div_2by1(static_cast<L>(top & ~equal), next, dtop, v, rest));
  // tmp = u B - q d over n + 1 limbs in two's complement: at least -2d, below d, so its top bit
  // is its sign.
  tmp[0] = 0;
  for (size_t i = 0; i < n; ++i) tmp[i + 1] = u[i];
  tmp[n] = static_cast<L>(tmp[n] - bn_limbs::submul_1(tmp, d, n, q));
  for (int fix = 0; fix < 2; ++fix) {
    const L negative = mask_of(static_cast<L>(tmp[n] >> (limb_bits<L> - 1)));
    tmp[n] = static_cast<L>(tmp[n] + add_masked_n(tmp, tmp, d, negative, n));
  }
  copy_n(r, tmp, n);
}

// r = a >> 1 with `top` (0 or 1) shifted in at the top bit. r may be a.
template <typename L>
inline void halve_n(L* r, const L* a, size_t n, L top) {
  for (size_t i = 0; i + 1 < n; ++i) r[i] = static_cast<L>((a[i] >> 1) | (a[i + 1] << (limb_bits<L> - 1)));
  r[n - 1] = static_cast<L>((a[n - 1] >> 1) | (top << (limb_bits<L> - 1)));
}

// ---- Modular addition and subtraction (operands below m) ----------------------------------

// r = a + b mod m. r may be a or b.
template <typename L>
inline void mod_add(L* r, const L* a, const L* b, const L* m, size_t n) {
  const L carry = add_masked_n(r, a, b, static_cast<L>(~L(0)), n);
  // Subtract m unless the sum is below it: the sum is below m when there was no carry and the
  // subtraction borrows.
  L over = static_cast<L>(~lt_n(r, m, n)) | mask_of(carry);
  sub_masked_n(r, r, m, over, n);
}

// r = a - b mod m. r may be a or b.
template <typename L>
inline void mod_sub(L* r, const L* a, const L* b, const L* m, size_t n) {
  const L borrow = sub_masked_n(r, a, b, static_cast<L>(~L(0)), n);
  add_masked_n(r, r, m, mask_of(borrow), n);
}

// r = 2a mod m. r may be a. 2a - m is formed in one pass, and m added back when that borrowed
// and no bit was shifted out of the top.
template <typename L>
inline void mod_double(L* r, const L* a, const L* m, size_t n) {
  using D = dlimb<L>;
  L shifted_in = 0, borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const L ai = a[i];
    const L twice = static_cast<L>((ai << 1) | shifted_in);
    shifted_in = static_cast<L>(ai >> (limb_bits<L> - 1));
    const D d = static_cast<D>(twice) - m[i] - borrow;
    r[i] = static_cast<L>(d);
    borrow = static_cast<L>(d >> limb_bits<L>) & 1;
  }
  add_masked_n(r, r, m, static_cast<L>(mask_of(borrow) & ~mask_of(shifted_in)), n);
}

// r = a / 2 mod m for the odd m: (a + m) / 2 when a is odd. r may be a.
template <typename L>
inline void mod_half(L* r, const L* a, const L* m, size_t n) {
  const L carry = add_masked_n(r, a, m, mask_of(static_cast<L>(a[0] & 1)), n);
  halve_n(r, r, n, carry);
}

// ---- Tables and exponents ------------------------------------------------------------------------

// out = table[index] of the n-limb entries, every entry read: a column of limbs at a time, so
// the chosen limbs gather in registers rather than in memory.
template <typename L>
void pick(L* out, const L* table, size_t n, size_t entries, L index) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Eight named accumulators: an array would live in memory at -O2.
    L c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0;
    for (size_t j = 0; j < entries; ++j) {
      const L mask = eq(static_cast<L>(j), index);
      const L* e = table + j * n + i;
      c0 = static_cast<L>(c0 | (e[0] & mask));
      c1 = static_cast<L>(c1 | (e[1] & mask));
      c2 = static_cast<L>(c2 | (e[2] & mask));
      c3 = static_cast<L>(c3 | (e[3] & mask));
      c4 = static_cast<L>(c4 | (e[4] & mask));
      c5 = static_cast<L>(c5 | (e[5] & mask));
      c6 = static_cast<L>(c6 | (e[6] & mask));
      c7 = static_cast<L>(c7 | (e[7] & mask));
    }
    out[i] = c0;
    out[i + 1] = c1;
    out[i + 2] = c2;
    out[i + 3] = c3;
    out[i + 4] = c4;
    out[i + 5] = c5;
    out[i + 6] = c6;
    out[i + 7] = c7;
  }
  for (; i < n; ++i) {
    L c = 0;
    for (size_t j = 0; j < entries; ++j) c = static_cast<L>(c | (table[j * n + i] & eq(static_cast<L>(j), index)));
    out[i] = c;
  }
}

// Bits low to low + count - 1 of the exponent made of the `bits` low bits at e (zeros above), as a
// number: the positions are public, the bits need not be.
template <typename L>
inline L window_at(const L* e, size_t bits, size_t low, int count) {
  L index = 0;
  for (int b = count - 1; b >= 0; --b) {
    const size_t at = low + static_cast<size_t>(b);
    const L bit = at < bits ? static_cast<L>((e[at / limb_bits<L>] >> (at % limb_bits<L>)) & 1) : L(0);
    index = static_cast<L>((index << 1) | bit);
  }
  return index;
}

// ---- Inverses ---------------------------------------------------------------------------------

// Limbs of scratch inverse_odd needs.
constexpr size_t inverse_odd_scratch(size_t xn, size_t mn) { return 2 * (xn > mn ? xn : mn) + mn; }

// out (mn limbs) = x^-1 mod m for the x of xn limbs (any value) and the odd m of mn limbs, and
// the result is a mask: all ones when gcd(x, m) is 1. Otherwise out holds v with v x = gcd mod m.
// A binary extended Euclid (a = u x, b = v x mod m throughout; an odd a is made the larger and
// has b taken off, then a is halved), run for the (xn + mn) x limb_bits steps that the largest
// operands need, every step doing the same work. work holds inverse_odd_scratch(xn, mn) limbs.
// out must not overlap x, m or work.
template <typename L>
L inverse_odd(L* out, const L* x, size_t xn, const L* m, size_t mn, L* work) {
  const size_t n = xn > mn ? xn : mn;
  L* a = work;
  L* b = work + n;
  L* u = work + 2 * n;
  L* v = out;
  copy_n(a, x, xn);
  zero_n(a + xn, n - xn);
  copy_n(b, m, mn);
  zero_n(b + mn, n - mn);
  zero_n(u, mn);
  u[0] = 1;
  zero_n(v, mn);
  for (size_t step = 0; step < (xn + mn) * limb_bits<L>; ++step) {
    const L odd = mask_of(static_cast<L>(a[0] & 1));
    const L exchange = odd & lt_n(a, b, n);
    swap_n(exchange, a, b, n);
    swap_n(exchange, u, v, mn);
    sub_masked_n(a, a, b, odd, n);
    const L borrow = sub_masked_n(u, u, v, odd, mn);
    add_masked_n(u, u, m, mask_of(borrow), mn);
    halve_n(a, a, n, L(0));
    mod_half(u, u, m, mn);
  }
  return eq_word_n(b, n, L(1));
}

// out (n limbs) = the inverse of the odd e (en limbs) modulo 2^(n limb_bits), by Newton's
// iteration, each step doubling the correct bits. Public values only. work holds 4n limbs.
template <typename L>
void inverse_mod_power_of_two(L* out, const L* e, size_t en, size_t n, L* work) {
  L* ep = work;          // e padded or cut to n limbs
  L* t = work + n;       // 2n: products
  L* f = work + 3 * n;   // 2 - e x
  for (size_t i = 0; i < n; ++i) ep[i] = i < en ? e[i] : 0;
  zero_n(out, n);
  out[0] = static_cast<L>(L(0) - bn_limbs::negated_inverse(e[0]));
  for (size_t good = limb_bits<L>; good < n * limb_bits<L>; good *= 2) {
    bn_limbs::mul_basecase(t, ep, n, out, n);  // e x, low n limbs
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<L>(~t[i]);
    bn_limbs::add_1(f, f, n, L(3));  // 2 - e x = ~(e x) + 3
    bn_limbs::mul_basecase(t, out, n, f, n);
    copy_n(out, t, n);
  }
}

// out (n limbs) = y / e, for a y (n limbs) that e divides and a quotient below 2^(n limb_bits):
// y times the inverse of e modulo that power, as `inverse` (inverse_mod_power_of_two) gives it.
// work holds 2n limbs.
template <typename L>
void divide_exact(L* out, const L* y, const L* inverse, size_t n, L* work) {
  bn_limbs::mul_basecase(work, y, n, inverse, n);
  copy_n(out, work, n);
}

// ---- Bytes ------------------------------------------------------------------------------------

// out (n limbs) = the `bytes` big-endian bytes at in; requires bytes <= n x sizeof(L). Whole limbs
// from the end, then the bytes left over on top.
template <typename L>
void from_bytes(L* out, size_t n, const uint8_t* in, size_t bytes) {
  const size_t full = bytes / sizeof(L);
  for (size_t i = 0; i < full; ++i) out[i] = bn_limbs::load_big_endian<L>(in + bytes - (i + 1) * sizeof(L));
  size_t filled = full;
  if (bytes % sizeof(L) != 0) {
    L top = 0;
    for (size_t j = 0; j < bytes % sizeof(L); ++j) top = static_cast<L>(static_cast<L>(top << 8) | in[j]);
    out[filled++] = top;
  }
  zero_n(out + filled, n - filled);
}

// The `bytes` big-endian bytes of the n limbs at a into out (limbs beyond give zeros; bytes
// beyond the limbs are cut off: the caller checks that the value fits).
template <typename L>
void to_bytes(uint8_t* out, size_t bytes, const L* a, size_t n) {
  const size_t full = bytes / sizeof(L) < n ? bytes / sizeof(L) : n;
  for (size_t i = 0; i < full; ++i) bn_limbs::store_big_endian(out + bytes - (i + 1) * sizeof(L), a[i]);
  for (size_t i = full * sizeof(L); i < bytes; ++i) {
    const L word = i / sizeof(L) < n ? a[i / sizeof(L)] : L(0);
    out[bytes - 1 - i] = static_cast<uint8_t>(word >> (8 * (i % sizeof(L))));
  }
}

// Whether the value of the n limbs at a fits `bytes` bytes, as a mask.
template <typename L>
L fits_bytes(const L* a, size_t n, size_t bytes) {
  L above = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t low_byte = i * sizeof(L);
    if (low_byte >= bytes) {
      above |= a[i];
    } else if (bytes - low_byte < sizeof(L)) {
      above |= static_cast<L>(a[i] >> (8 * (bytes - low_byte)));
    }
  }
  return is_zero(above);
}

// ---- Bit sets ---------------------------------------------------------------------------------

// Clears the lowest set bit of the n limbs at a and returns its index; n x limb_bits, with nothing
// cleared, when no bit is set. a & (a - 1), the borrow carried through every limb.
template <typename L>
inline L take_lowest_n(L* a, size_t n) {
  const L index = trailing_zeros_n(a, n);
  L borrow = 1;
  for (size_t i = 0; i < n; ++i) {
    const L x = a[i];
    a[i] = static_cast<L>(x & static_cast<L>(x - borrow));
    borrow &= is_zero(x);
  }
  return index;
}

}  // namespace bn_ct

#endif
