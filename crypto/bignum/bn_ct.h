// Constant-flow arithmetic on fixed-length limb arrays, for values that are secret.
//
// The length of every array is public; its value is not. No routine here lets a value choose a
// branch, a memory address or a loop count: booleans are masks (all ones or all zeros), choices
// are made by masking both candidates, tables are read whole. Only the lengths passed in, and
// exponent bit positions (not the bits), choose a path.
//
// The masks are built from a few one-line helpers (mask_of, is_zero, eq, lt, mux) behind a
// value barrier that keeps the compiler from recognising them as booleans and turning them back
// into branches. On top of them: vector select, swap, comparison and masked add and subtract;
// modular addition and subtraction; Montgomery arithmetic for an odd modulus that may itself be
// secret (set up by doublings, never a division); reduction of long values; the fixed-window
// power; inversion modulo a prime by Fermat's little theorem, and modulo any odd number by a
// binary extended Euclid with a fixed count of steps; exact division by a public odd number.
//
// Every routine is a template over the limb type, like the limb layer beneath (bn_limbs.h), whose
// branch-free add_n, sub_n, mont_mul and mont_sqr it uses: a faster kernel for any of those
// serves here unchanged. Scratch space is the caller's; its size is given beside each routine.
#ifndef TZ_CRYPTO_BIGNUM_BN_CT_H
#define TZ_CRYPTO_BIGNUM_BN_CT_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/bn_kernels.h"
#include "crypto/bignum/bn_limbs.h"

namespace bn_ct {

using bn_limbs::dlimb;
using bn_limbs::limb_bits;

// The widest limb this build has: what the secret paths use.
#ifdef TZ_BN_HAVE_WIDE
using limb = uint64_t;
#else
using limb = uint32_t;
#endif

// ---- Masks -----------------------------------------------------------------------------------

// x, through a register the optimiser cannot see into.
template <typename L>
inline L barrier(L x) {
  __asm__("" : "+r"(x));
  return x;
}

// All ones when bit is 1, zero when it is 0.
template <typename L>
inline L mask_of(L bit) {
  return static_cast<L>(L(0) - barrier(bit));
}
template <typename L>
inline L is_zero(L x) {
  return mask_of(static_cast<L>((static_cast<L>(~x) & static_cast<L>(x - 1)) >> (limb_bits<L> - 1)));
}
template <typename L>
inline L eq(L a, L b) {
  return is_zero(static_cast<L>(a ^ b));
}
// a < b, as the borrow of a - b.
template <typename L>
inline L lt(L a, L b) {
  const L d = static_cast<L>(a - b);
  return mask_of(static_cast<L>(((static_cast<L>(~a) & b) | (static_cast<L>(~(a ^ b)) & d)) >> (limb_bits<L> - 1)));
}
// mask ? a : b
template <typename L>
inline L mux(L mask, L a, L b) {
  return static_cast<L>(b ^ (mask & (a ^ b)));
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
// the same steps whatever the values.
template <typename L>
inline L divide_two_by_one(L u1, L u0, L d) {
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

// r = u B mod d for u below d, both of n limbs, d with its top bit set (d[n - 1] = dtop). The
// quotient limb estimated from the top limbs is at most 2 too large (Knuth's theorem B), so the
// remainder is taken and d added back twice under masks. r may be u; tmp holds n + 1 limbs.
template <typename L>
inline void mul_base_mod(L* r, const L* u, const L* d, size_t n, L* tmp) {
  const L top = u[n - 1], next = n > 1 ? u[n - 2] : L(0), dtop = d[n - 1];
  // When the top limbs are equal the quotient would not fit a limb; B - 1 stands for it.
  const L equal = eq(top, dtop);
  const L q = mux(equal, static_cast<L>(~L(0)), divide_two_by_one(static_cast<L>(top & ~equal), next, dtop));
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

// ---- Montgomery arithmetic -------------------------------------------------------------------

// Montgomery arithmetic modulo the odd m of n limbs (its top limbs may be zero; the length is
// public, the value need not be), R = B^n. Values are below m unless said otherwise.
template <typename L>
class montgomery {
 public:
  // Limbs of scratch the context needs.
  static constexpr size_t scratch_limbs(size_t n) { return 3 * n + 1 + bn_kernels::mont_tmp_limbs(n); }

  // m must stay in place while the context is used; work holds scratch_limbs(n) limbs. The
  // products run on the kernel set ks.
  montgomery(const L* m, size_t n, L* work, const bn_kernels::set<L>& ks = bn_kernels::best<L>())
      : ks_(ks), m_(m), n_(n), k_(bn_limbs::negated_inverse(m[0])), one_(work), rr_(work + n), tmp_(work + 2 * n),
        spare_(tmp_ + bn_kernels::mont_tmp_limbs(n)) {
    // R mod m without a division by m: with d = m shifted up by its leading zeros, so that its top
    // bit is set, (R mod m) 2^s = 2^s B^n mod d, which n steps of u = u B mod d give from u = 2^s,
    // each quotient limb estimated from the top limbs. Shifting down by s gives R mod m. For m = 1
    // everything is 0.
    L* d = tmp_;
    L* u = rr_;
    L* t = tmp_ + n;  // 2n + 1 limbs, into spare_
    const L s = leading_zeros_n(m, n);
    shift_secret_n(d, m, n, s, false, t);
    const L not_one = static_cast<L>(~eq_word_n(m, n, L(1)));
    const L top_bit = static_cast<L>(L(1) << (s % limb_bits<L>));
    for (size_t i = 0; i < n; ++i) u[i] = static_cast<L>(top_bit & eq(static_cast<L>(i), static_cast<L>(s / limb_bits<L>)) & not_one);
    for (size_t i = 0; i < n; ++i) mul_base_mod(u, u, d, n, t);
    shift_secret_n(one_, u, n, s, true, t);
    // R^2 mod m is the Montgomery form of 2^(n limb_bits): squarings and doublings of the form of
    // 1, led by the bits of that public exponent.
    const size_t e = n * limb_bits<L>;
    int top = 0;
    while ((e >> (top + 1)) != 0) ++top;
    copy_n(rr_, one_, n);
    for (int b = top; b >= 0; --b) {
      mul(rr_, rr_, rr_);
      if (((e >> b) & 1) != 0) mod_double(rr_, rr_, m, n);
    }
  }

  size_t size() const { return n_; }
  const L* modulus() const { return m_; }
  // The Montgomery form of 1.
  const L* one() const { return one_; }

  // out = a b / R mod m; requires a b < m R (one of them below m, the other below R). out may be
  // a or b.
  void mul(L* out, const L* a, const L* b) const {
    if (a == b)
      ks_.mont_sqr(out, a, m_, n_, k_, true, tmp_);
    else
      ks_.mont_mul(out, a, b, m_, n_, k_, true, tmp_);
  }

  // out = the Montgomery form of the value of the xn limbs at x (any value, any length). out may
  // be x when xn <= n; otherwise it must not overlap x.
  void to_montgomery(L* out, const L* x, size_t xn) const {
    const size_t n = n_;
    if (xn <= n) {
      copy_n(spare_, x, xn);
      zero_n(spare_ + xn, n - xn);
      mul(out, spare_, rr_);
      return;
    }
    // From the top: the top chunk of up to n limbs, then each further chunk of n limbs c turns
    // the form of v into the form of v R + c, as v R^2 + c R = mul(form of v, R^2) + mul(c, R^2).
    size_t low = (xn - 1) / n * n;
    copy_n(spare_, x + low, xn - low);
    zero_n(spare_ + (xn - low), n - (xn - low));
    mul(out, spare_, rr_);
    while (low > 0) {
      low -= n;
      mul(out, out, rr_);
      mul(spare_, x + low, rr_);
      mod_add(out, out, spare_, m_, n);
    }
  }

  // out = a b mod m, for a below m and b below R. out may be a or b.
  void mod_mul(L* out, const L* a, const L* b) const {
    mul(out, a, b);
    mul(out, out, rr_);
  }

  // out = a / R mod m: the value of a form. out may be a.
  void from_montgomery(L* out, const L* a) const {
    zero_n(spare_, n_);
    spare_[0] = 1;
    mul(out, a, spare_);
  }

  // out = base^e in Montgomery form, for the form `base` and the exponent made of the `bits` low
  // bits of e: a fixed window over all of them, every window squared w times and multiplied once
  // by a table entry read under masks. work holds power_scratch(n, bits) limbs. out may be base.
  static constexpr int window(size_t bits) { return bits > 239 ? 5 : 4; }
  static constexpr size_t power_scratch(size_t n, size_t bits) { return ((size_t(1) << window(bits)) + 1) * n; }
  void power(L* out, const L* base, const L* e, size_t bits, L* work) const {
    const size_t n = n_;
    const int w = window(bits);
    const size_t entries = size_t(1) << w;
    L* table = work;
    L* picked = work + entries * n;
    // table[j] = base^j; the even entries as squares, which are cheaper.
    copy_n(table, one_, n);
    copy_n(table + n, base, n);
    for (size_t j = 2; j < entries; ++j) {
      if (j % 2 == 0)
        mul(table + j * n, table + j / 2 * n, table + j / 2 * n);
      else
        mul(table + j * n, table + (j - 1) * n, base);
    }
    // From the top window down; the first takes its entry without squaring 1.
    const size_t windows = (bits + w - 1) / w;
    copy_n(out, one_, n);
    for (size_t win = windows; win-- > 0;) {
      if (win + 1 < windows)
        for (int s = 0; s < w; ++s) mul(out, out, out);
      const size_t low = win * static_cast<size_t>(w);
      L index = 0;
      for (int b = w - 1; b >= 0; --b) {
        const size_t at = low + static_cast<size_t>(b);
        const L bit = at < bits ? static_cast<L>((e[at / limb_bits<L>] >> (at % limb_bits<L>)) & 1) : L(0);
        index = static_cast<L>((index << 1) | bit);
      }
      pick(picked, table, entries, index);
      if (win + 1 < windows)
        mul(out, out, picked);
      else
        copy_n(out, picked, n);
    }
  }

 private:
  // out = table[index] of the n-limb entries, every entry read: a column of limbs at a time, so
  // the chosen limbs gather in registers rather than in memory.
  void pick(L* out, const L* table, size_t entries, L index) const {
    const size_t n = n_;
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

  const bn_kernels::set<L>& ks_;
  const L* m_;
  size_t n_;
  L k_;
  L* one_;    // R mod m
  L* rr_;     // R^2 mod m
  L* tmp_;    // the kernels' working limbs
  L* spare_;  // an operand padded to n limbs
};

// ---- Inverses ---------------------------------------------------------------------------------

// out = a^-1 mod the prime m of the context, for a below R, by Fermat: a^(m - 2). Zero gives
// zero. work holds montgomery<L>::power_scratch(n, n x limb_bits) + 2n limbs. out may be a.
template <typename L>
void inverse_prime(L* out, const L* a, const montgomery<L>& ctx, L* work) {
  const size_t n = ctx.size();
  L* form = work;
  L* e = work + n;
  ctx.to_montgomery(form, a, n);
  bn_limbs::sub_1(e, ctx.modulus(), n, L(2));
  ctx.power(form, form, e, n * limb_bits<L>, work + 2 * n);
  ctx.from_montgomery(out, form);
}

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

// out (n limbs) = the `bytes` big-endian bytes at in; requires bytes <= n x sizeof(L).
template <typename L>
void from_bytes(L* out, size_t n, const uint8_t* in, size_t bytes) {
  zero_n(out, n);
  for (size_t i = 0; i < bytes; ++i) {
    const size_t at = bytes - 1 - i;  // byte i from the least significant end
    out[i / sizeof(L)] |= static_cast<L>(static_cast<L>(in[at]) << (8 * (i % sizeof(L))));
  }
}

// The `bytes` big-endian bytes of the n limbs at a into out (limbs beyond give zeros; bytes
// beyond the limbs are cut off: the caller checks that the value fits).
template <typename L>
void to_bytes(uint8_t* out, size_t bytes, const L* a, size_t n) {
  for (size_t i = 0; i < bytes; ++i) {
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

// ---- Words -------------------------------------------------------------------------------------

// a mod d for 32-bit words, d possibly zero (then a), by shift and subtract: 32 steps whatever
// the values.
inline uint32_t mod_word(uint32_t a, uint32_t d) {
  uint64_t r = 0;
  for (int b = 31; b >= 0; --b) {
    r = (r << 1) | ((a >> b) & 1);
    const uint64_t over = static_cast<uint64_t>(0) - ((r - d) >> 63 ^ 1);  // r >= d
    r -= d & over;
  }
  return mux(eq(d, 0u), a, static_cast<uint32_t>(r));
}

// The remainder of the words 0 to top of w modulo the public d (not 0), with a reciprocal
// computed once from d and no hardware divide on the secret words: each step is the division of
// two limbs by one with the corrections made by masks.
class word_divisor {
 public:
  explicit word_divisor(uint32_t d) : shift_(bn_limbs::leading_zeros(d)), d_(d << shift_), v_(bn_limbs::reciprocal_2by1(d_)) {}

  uint32_t remainder(const uint32_t* w, int32_t top) const {
    if (top < 0) return 0;
    // (w << shift) mod (d << shift) is (w mod d) << shift; w << shift has one word more on top.
    uint32_t r = shift_ == 0 ? 0 : w[top] >> (32 - shift_);
    for (int32_t i = top; i >= 0; --i) {
      const uint32_t below = i > 0 && shift_ != 0 ? w[i - 1] >> (32 - shift_) : 0;
      r = step(r, (w[i] << shift_) | below);
    }
    return r >> shift_;
  }

 private:
  // (u1 u0) mod d for u1 < d: Moller and Granlund's division by the reciprocal, masked.
  uint32_t step(uint32_t u1, uint32_t u0) const {
    uint64_t q = static_cast<uint64_t>(v_) * u1 + ((static_cast<uint64_t>(u1) << 32) | u0);
    const uint32_t q1 = static_cast<uint32_t>(q >> 32) + 1;
    uint32_t rem = u0 - q1 * d_;
    rem += d_ & lt(static_cast<uint32_t>(q), rem);  // rem > q0
    rem -= d_ & ~lt(rem, d_);                       // rem >= d
    return rem;
  }
  int shift_;
  uint32_t d_;
  uint32_t v_;
};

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
