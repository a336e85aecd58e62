// The limb layer, the lowest of the number family: bare arrays of limbs, least significant first,
// with no signs, no allocation, no error reporting and no knowledge of the layers above. Every
// routine is a template over the limb type L, instantiated for uint32_t (64-bit products; the portable path, and the one a 32-bit
// build runs) and, where the compiler has 128-bit products, for uint64_t.
//
// The division uses the reciprocal method of Moller and Granlund ("Improved division by
// invariant integers", IEEE Trans. Computers, 2011): one reciprocal of the divisor's top two
// limbs per division, then each quotient limb from three numerator limbs with two
// multiplications and no hardware divide. The estimate is exact for the top limbs, so the
// add-back after the multiply-and-subtract happens only when the lower limbs borrow.
#ifndef TZ_CRYPTO_BIGNUM_LIMBS_BN_LIMBS_H
#define TZ_CRYPTO_BIGNUM_LIMBS_BN_LIMBS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/bignum/limbs/bn_mask.h"


#if defined(__SIZEOF_INT128__)
#define TZ_BN_HAVE_WIDE 1
#endif

namespace bn_limbs {

#ifdef TZ_BN_HAVE_WIDE
__extension__ typedef unsigned __int128 uint128;
#endif

template <typename L>
struct double_of;
template <>
struct double_of<uint32_t> {
  using type = uint64_t;
};
#ifdef TZ_BN_HAVE_WIDE
template <>
struct double_of<uint64_t> {
  using type = uint128;
};
#endif
template <typename L>
using dlimb = typename double_of<L>::type;
template <typename L>
constexpr int limb_bits = static_cast<int>(sizeof(L) * 8);

// ---- Vectors ---------------------------------------------------------------------------------

// r = a + b over n limbs; returns the carry. r may be a or b.
template <typename L>
inline L add_n(L* r, const L* a, const L* b, size_t n) {
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const L s = a[i] + carry;
    carry = s < carry;
    const L t = s + b[i];
    carry += t < s;
    r[i] = t;
  }
  return carry;
}

// r = a - b over n limbs; returns the borrow. r may be a or b.
template <typename L>
inline L sub_n(L* r, const L* a, const L* b, size_t n) {
  L borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const L ai = a[i], bi = b[i];
    const L t = ai - bi;
    const L nb = (ai < bi) | (t < borrow);
    r[i] = t - borrow;
    borrow = nb;
  }
  return borrow;
}

// r = a + c over n limbs (c one limb); returns the carry. r may be a.
template <typename L>
inline L add_1(L* r, const L* a, size_t n, L c) {
  for (size_t i = 0; i < n; ++i) {
    const L t = a[i] + c;
    c = t < c;
    r[i] = t;
  }
  return c;
}

// r = a - c over n limbs (c one limb); returns the borrow. r may be a.
template <typename L>
inline L sub_1(L* r, const L* a, size_t n, L c) {
  for (size_t i = 0; i < n; ++i) {
    const L ai = a[i];
    r[i] = ai - c;
    c = ai < c;
  }
  return c;
}

// r = a * b over n limbs; returns the high limb. r may be a.
template <typename L>
inline L mul_1(L* r, const L* a, size_t n, L b) {
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const dlimb<L> p = static_cast<dlimb<L>>(a[i]) * b + carry;
    r[i] = static_cast<L>(p);
    carry = static_cast<L>(p >> limb_bits<L>);
  }
  return carry;
}

// r += a * b over n limbs; returns the carry out of limb n - 1.
template <typename L>
inline L addmul_1(L* r, const L* a, size_t n, L b) {
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const dlimb<L> p = static_cast<dlimb<L>>(a[i]) * b + r[i] + carry;
    r[i] = static_cast<L>(p);
    carry = static_cast<L>(p >> limb_bits<L>);
  }
  return carry;
}

// r[0 .. n) += a * (b0 + b1 B); the two limbs above go to r[n] and r[n + 1], which are
// overwritten, not added to. Two rows in one pass load and store r half as often.
template <typename L>
inline void addmul_2(L* r, const L* a, size_t n, L b0, L b1) {
  using D = dlimb<L>;
  L lo = 0, hi = 0;  // what a[i - 1] * b1 left for positions i and i + 1
  for (size_t i = 0; i < n; ++i) {
    const D x = static_cast<D>(a[i]) * b0 + r[i] + lo;
    r[i] = static_cast<L>(x);
    const D y = static_cast<D>(a[i]) * b1 + static_cast<L>(x >> limb_bits<L>) + hi;
    lo = static_cast<L>(y);
    hi = static_cast<L>(y >> limb_bits<L>);
  }
  r[n] = lo;
  r[n + 1] = hi;
}

// r -= a * b over n limbs; returns the borrow out of limb n - 1.
template <typename L>
inline L submul_1(L* r, const L* a, size_t n, L b) {
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const dlimb<L> p = static_cast<dlimb<L>>(a[i]) * b + carry;
    const L lo = static_cast<L>(p);
    const L ri = r[i];
    r[i] = ri - lo;
    carry = static_cast<L>(p >> limb_bits<L>) + (ri < lo);
  }
  return carry;
}

// ---- Products --------------------------------------------------------------------------------

// r[0 .. na + nb) = a * b, na >= 1, nb >= 1; r overlaps neither operand.
template <typename L>
void mul_basecase(L* r, const L* a, size_t na, const L* b, size_t nb) {
  size_t j = 1;
  r[na] = mul_1(r, a, na, b[0]);
  for (; j + 1 < nb; j += 2) addmul_2(r + j, a, na, b[j], b[j + 1]);
  if (j < nb) r[na + j] = addmul_1(r + j, a, na, b[j]);
}

// r[0 .. 2n) = a * a, n >= 1; r does not overlap a. Each cross product is formed once, the sum
// doubled, then the squares of the limbs added on the diagonal.
template <typename L>
void sqr_basecase(L* r, const L* a, size_t n) {
  r[0] = 0;
  r[2 * n - 1] = 0;
  if (n > 1) {
    r[n] = mul_1(r + 1, a + 1, n - 1, a[0]);
    for (size_t i = 1; i + 1 < n; ++i) r[n + i] = addmul_1(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
  }
  L shifted_out = 0;
  L carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const L lo = r[2 * i], hi = r[2 * i + 1];
    const L lo2 = static_cast<L>(lo << 1) | shifted_out;
    const L hi2 = static_cast<L>(hi << 1) | (lo >> (limb_bits<L> - 1));
    shifted_out = hi >> (limb_bits<L> - 1);
    const dlimb<L> sq = static_cast<dlimb<L>>(a[i]) * a[i];
    const dlimb<L> s0 = static_cast<dlimb<L>>(lo2) + static_cast<L>(sq) + carry;
    r[2 * i] = static_cast<L>(s0);
    const dlimb<L> s1 = static_cast<dlimb<L>>(hi2) + static_cast<L>(sq >> limb_bits<L>) +
                        static_cast<L>(s0 >> limb_bits<L>);
    r[2 * i + 1] = static_cast<L>(s1);
    carry = static_cast<L>(s1 >> limb_bits<L>);
  }
}

// The count of the n limbs at x that remain when zero limbs at the top are dropped. Public values
// only: it stops at the first limb that is not zero.
template <typename L>
inline size_t trimmed_length(const L* x, size_t n) {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// The bit length of the value of the n limbs at x (0 for zero). Public values only.
template <typename L>
inline uint64_t bit_length(const L* x, size_t n) {
  n = trimmed_length(x, n);
  if (n == 0) return 0;
  L top = x[n - 1];
  int bits = 0;
  for (; top != 0; top = static_cast<L>(top >> 1)) ++bits;
  return static_cast<uint64_t>(limb_bits<L>) * (n - 1) + static_cast<uint64_t>(bits);
}

// Compares the n limbs at a and b from the top.
template <typename L>
inline int cmp_n(const L* a, const L* b, size_t n) {
  for (size_t i = n; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// ---- Division --------------------------------------------------------------------------------

// The number of leading zero bits of x; x must not be zero.
template <typename L>
inline int leading_zeros(L x) {
  int n = 0;
  for (int half = limb_bits<L> / 2; half > 0; half /= 2) {
    if ((x >> (limb_bits<L> - half)) == 0) {
      n += half;
      x = static_cast<L>(x << half);
    }
  }
  return n;
}

// floor((B^2 - 1) / d) - B for a normalised d (top bit set), B = 2^limb_bits.
template <typename L>
inline L reciprocal_2by1(L d) {
  const dlimb<L> num = (static_cast<dlimb<L>>(static_cast<L>(~d)) << limb_bits<L>) | static_cast<L>(~L(0));
  return static_cast<L>(num / d);
}

// floor((B^3 - 1) / (d1 B + d0)) - B for a normalised d1.
template <typename L>
inline L reciprocal_3by2(L d1, L d0) {
  L v = reciprocal_2by1(d1);
  L p = static_cast<L>(d1 * v);
  p = static_cast<L>(p + d0);
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p = static_cast<L>(p - d1);
    }
    p = static_cast<L>(p - d1);
  }
  const dlimb<L> t = static_cast<dlimb<L>>(v) * d0;
  const L t1 = static_cast<L>(t >> limb_bits<L>), t0 = static_cast<L>(t);
  p = static_cast<L>(p + t1);
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// Divides (u1 u0) by the normalised d with its reciprocal v; requires u1 < d. The corrections
// are made by masks, so no value of the dividend chooses a branch: the one division of two limbs
// by a public one, for public and secret dividends alike (a secret divisor takes
// bn_ct::div_2by1_secret, which needs no reciprocal).
template <typename L>
inline L div_2by1(L u1, L u0, L d, L v, L& r) {
  dlimb<L> q = static_cast<dlimb<L>>(v) * u1;
  q += (static_cast<dlimb<L>>(u1) << limb_bits<L>) | u0;
  L q1 = static_cast<L>(static_cast<L>(q >> limb_bits<L>) + 1);
  const L q0 = static_cast<L>(q);
  L rem = static_cast<L>(u0 - q1 * d);
  const L over = lt(q0, rem);  // one too many: add d back
  q1 = static_cast<L>(q1 + over);
  rem = static_cast<L>(rem + (d & over));
  const L short_by_one = static_cast<L>(~lt(rem, d));  // one too few
  q1 = static_cast<L>(q1 - short_by_one);
  rem = static_cast<L>(rem - (d & short_by_one));
  r = rem;
  return q1;
}

// Division by the public one-limb d (not zero): the divisor shifted until its top bit is set and
// its reciprocal made once, then div_2by1 for every limb, the dividend's shift done on the fly.
template <typename L>
class word_divisor {
 public:
  explicit word_divisor(L d)
      : shift_(leading_zeros(d)), d_(static_cast<L>(d << shift_)), v_(reciprocal_2by1(d_)) {}

  // out[0 .. n) = in[0 .. n) / d unless out is null (out may be in); returns the remainder.
  L divide(L* out, const L* in, size_t n) const {
    if (n == 0) return 0;
    // (w << shift) / (d << shift) is w / d, and the remainder comes out shifted; w << shift has
    // one limb more on top, which starts the remainder (it is below d << shift).
    const int s = shift_;
    L r = s == 0 ? 0 : static_cast<L>(in[n - 1] >> (limb_bits<L> - s));
    for (size_t i = n; i-- > 0;) {
      const L below = i > 0 && s != 0 ? static_cast<L>(in[i - 1] >> (limb_bits<L> - s)) : L(0);
      const L digit = div_2by1(r, static_cast<L>(static_cast<L>(in[i] << s) | below), d_, v_, r);
      if (out != nullptr) out[i] = digit;
    }
    return static_cast<L>(r >> s);
  }

 private:
  int shift_;
  L d_;
  L v_;
};

// Divides (u2 u1 u0) by the normalised (d1 d0) with its reciprocal v; requires (u2 u1) <
// (d1 d0). The remainder goes to (r1 r0).
template <typename L>
inline L div_3by2(L u2, L u1, L u0, L d1, L d0, L v, L& r1, L& r0) {
  using D = dlimb<L>;
  constexpr int bits = limb_bits<L>;
  D q = static_cast<D>(v) * u2;
  q += (static_cast<D>(u2) << bits) | u1;
  L q1 = static_cast<L>(q >> bits);
  const L q0 = static_cast<L>(q);
  L rem1 = static_cast<L>(u1 - q1 * d1);
  const D d = (static_cast<D>(d1) << bits) | d0;
  D rem = ((static_cast<D>(rem1) << bits) | u0) - static_cast<D>(d0) * q1 - d;
  ++q1;
  rem1 = static_cast<L>(rem >> bits);
  if (rem1 >= q0) {
    --q1;
    rem += d;
  }
  if (rem >= d) {
    ++q1;
    rem -= d;
  }
  r1 = static_cast<L>(rem >> bits);
  r0 = static_cast<L>(rem);
  return q1;
}

// Schoolbook division of u[0 .. nu) by the normalised d[0 .. nd) (top bit of d[nd - 1] set),
// nu > nd >= 1, where the top nd limbs of u are below d. Writes the nu - nd quotient limbs to q
// unless q is null, and leaves the remainder in u[0 .. nd); the limbs above are cleared. The rows
// run on `submul`, a kernel set's submul_1.
template <typename L>
void divrem(L* q, L* u, size_t nu, const L* d, size_t nd, L (*submul)(L*, const L*, size_t, L) = submul_1<L>) {
  if (nd == 1) {
    const L v = reciprocal_2by1(d[0]);
    L r = u[nu - 1];
    u[nu - 1] = 0;
    for (size_t i = nu - 1; i-- > 0;) {
      const L digit = div_2by1(r, u[i], d[0], v, r);
      if (q != nullptr) q[i] = digit;
      u[i] = 0;
    }
    u[0] = r;
    return;
  }
  const L d1 = d[nd - 1], d0 = d[nd - 2];
  const L v = reciprocal_3by2(d1, d0);
  for (size_t j = nu - nd; j-- > 0;) {
    L* w = u + j;  // the window w[0 .. nd], whose top nd limbs are below d
    const L n2 = w[nd], n1 = w[nd - 1], n0 = w[nd - 2];
    L digit;
    if (n2 == d1 && n1 == d0) {
      // The estimate would not fit a limb, and B - 1 is exact: the window minus B d is above
      // -B^(nd - 1), and d is above B^(nd - 1), so the window minus (B - 1) d is not negative.
      // The subtraction's borrow cancels the top limb.
      digit = static_cast<L>(~L(0));
      submul(w, d, nd, digit);
    } else {
      L r1, r0;
      digit = div_3by2(n2, n1, n0, d1, d0, v, r1, r0);
      // The top two limbs are done; subtract digit * d from the rest and let the borrow run
      // into the remainder of the top.
      const L borrow = nd > 2 ? submul(w, d, nd - 2, digit) : L(0);
      const L b0 = r0 < borrow;
      r0 = static_cast<L>(r0 - borrow);
      const L b1 = r1 < b0;
      r1 = static_cast<L>(r1 - b0);
      w[nd - 2] = r0;
      w[nd - 1] = r1;
      if (b1 != 0) {
        add_n(w, w, d, nd);
        --digit;
      }
    }
    w[nd] = 0;
    if (q != nullptr) q[j] = digit;
  }
}

// ---- Shifts ----------------------------------------------------------------------------------

// r = a << s over n limbs (s from 1 to limb_bits - 1); returns the bits shifted out. r may be a.
template <typename L>
inline L lshift(L* r, const L* a, size_t n, int s) {
  const L out = a[n - 1] >> (limb_bits<L> - s);
  for (size_t i = n - 1; i > 0; --i) r[i] = static_cast<L>(a[i] << s) | (a[i - 1] >> (limb_bits<L> - s));
  r[0] = static_cast<L>(a[0] << s);
  return out;
}

// r = a >> s over n limbs (s from 1 to limb_bits - 1). r may be a.
template <typename L>
inline void rshift(L* r, const L* a, size_t n, int s) {
  for (size_t i = 0; i + 1 < n; ++i) r[i] = (a[i] >> s) | static_cast<L>(a[i + 1] << (limb_bits<L> - s));
  r[n - 1] = a[n - 1] >> s;
}


// ---- Montgomery reduction --------------------------------------------------------------------

// -m^-1 mod B for an odd m: Newton's iteration doubles the correct low bits each step, starting
// from the 3 that m itself has (m m = 1 mod 8 for every odd m).
template <typename L>
inline L negated_inverse(L m) {
  L inv = m;
  for (int bits = 3; bits < limb_bits<L>; bits *= 2) inv = static_cast<L>(inv * static_cast<L>(2 - m * inv));
  return static_cast<L>(0 - inv);
}

// A three-limb column accumulator: a sum of products of limbs, kept in registers.
template <typename L>
struct column {
  L c0 = 0, c1 = 0, c2 = 0;

  void add_product(L x, L y) {
    using D = dlimb<L>;
    const D p = static_cast<D>(x) * y;
    const D s = ((static_cast<D>(c1) << limb_bits<L>) | c0) + p;
    c2 = static_cast<L>(c2 + (s < p));
    c0 = static_cast<L>(s);
    c1 = static_cast<L>(s >> limb_bits<L>);
  }
  void add(const column& o) {
    using D = dlimb<L>;
    const D s = ((static_cast<D>(c1) << limb_bits<L>) | c0) + ((static_cast<D>(o.c1) << limb_bits<L>) | o.c0);
    const L carry = s < ((static_cast<D>(o.c1) << limb_bits<L>) | o.c0);
    c0 = static_cast<L>(s);
    c1 = static_cast<L>(s >> limb_bits<L>);
    c2 = static_cast<L>(c2 + o.c2 + carry);
  }
  void twice() {
    c2 = static_cast<L>(c2 << 1) | (c1 >> (limb_bits<L> - 1));
    c1 = static_cast<L>(c1 << 1) | (c0 >> (limb_bits<L> - 1));
    c0 = static_cast<L>(c0 << 1);
  }
  // Hands out the lowest limb and moves the others down.
  L shift() {
    const L low = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
    return low;
  }
};

// The last step of a Montgomery product: r (n limbs, plus `carry` above) is below 2m; subtract
// m once when it is not below m. With `constant_time` the choice is made by masks, not a branch.
template <typename L>
inline void mont_finish(L* r, L carry, const L* m, size_t n, bool constant_time, L* tmp) {
  if (constant_time) {
    const L borrow = sub_n(tmp, r, m, n);
    const L mask = static_cast<L>(L(0) - (carry | (borrow ^ 1)));
    for (size_t i = 0; i < n; ++i) r[i] = (tmp[i] & mask) | (r[i] & static_cast<L>(~mask));
  } else if (carry != 0 || cmp_n(r, m, n) >= 0) {
    sub_n(r, r, m, n);
  }
}

// r = a b B^-n mod m for a and b below the odd m (n limbs), k = -m^-1 mod B; r may be a or b.
// Product scanning with the reduction interleaved: column i collects every a[j] b[i - j] and
// q[j] m[i - j], and for the low n columns picks q[i] so that the column's lowest limb becomes
// zero. The sum lives in three registers; each product costs one multiply and three additions
// with no load or store of a partial result. q and tmp hold n limbs each.
template <typename L>
void mont_mul(L* r, const L* a, const L* b, const L* m, size_t n, L k, bool constant_time, L* q, L* tmp) {
  column<L> acc;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j) {
      acc.add_product(a[j], b[i - j]);
      acc.add_product(q[j], m[i - j]);
    }
    acc.add_product(a[i], b[0]);
    q[i] = static_cast<L>(acc.c0 * k);
    acc.add_product(q[i], m[0]);
    acc.shift();
  }
  for (size_t i = n; i < 2 * n - 1; ++i) {
    for (size_t j = i - n + 1; j < n; ++j) {
      acc.add_product(a[j], b[i - j]);
      acc.add_product(q[j], m[i - j]);
    }
    tmp[i - n] = acc.shift();
  }
  tmp[n - 1] = acc.shift();
  for (size_t i = 0; i < n; ++i) r[i] = tmp[i];
  mont_finish(r, acc.c0, m, n, constant_time, tmp);
}

// r = a a B^-n mod m, as mont_mul, with each cross product a[j] a[i - j] formed once and doubled.
template <typename L>
void mont_sqr(L* r, const L* a, const L* m, size_t n, L k, bool constant_time, L* q, L* tmp) {
  column<L> acc;
  for (size_t i = 0; i < 2 * n - 1; ++i) {
    const size_t low = i < n ? 0 : i - n + 1;
    column<L> cross;
    for (size_t j = low; j < i - j; ++j) cross.add_product(a[j], a[i - j]);
    cross.twice();
    if (i % 2 == 0) cross.add_product(a[i / 2], a[i / 2]);
    acc.add(cross);
    for (size_t j = low; j < (i < n ? i : n); ++j) acc.add_product(q[j], m[i - j]);
    if (i < n) {
      q[i] = static_cast<L>(acc.c0 * k);
      acc.add_product(q[i], m[0]);
      acc.shift();
    } else {
      tmp[i - n] = acc.shift();
    }
  }
  tmp[n - 1] = acc.shift();
  for (size_t i = 0; i < n; ++i) r[i] = tmp[i];
  mont_finish(r, acc.c0, m, n, constant_time, tmp);
}

// ---- Packing 32-bit words into limbs ---------------------------------------------------------

// Limbs needed for n words.
template <typename L>
constexpr size_t limbs_for(size_t words) {
  return (words * 4 + sizeof(L) - 1) / sizeof(L);
}

// Whether a limb array and the array of its 32-bit words, least significant first, are the same
// bytes: then packing and unpacking are plain copies.
constexpr bool words_are_limbs =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    true;
#else
    false;
#endif

// out[0 .. limbs_for(n)) = the n words at in, the top limb zero-filled.
template <typename L>
inline void pack(L* out, const uint32_t* in, size_t n) {
  if constexpr (sizeof(L) == 4) {
    std::memcpy(out, in, n * 4);
  } else if constexpr (words_are_limbs) {
    if (n % 2 != 0) out[n / 2] = 0;
    std::memcpy(out, in, n * 4);
  } else {
    const size_t full = n / 2;
    for (size_t i = 0; i < full; ++i) out[i] = in[2 * i] | static_cast<L>(in[2 * i + 1]) << 32;
    if (n % 2 != 0) out[full] = in[n - 1];
  }
}

// The limbs at out, from limb 0 up, = `offset` zero words (0 or 1) then the n words at in; the
// top limb is zero-filled.
inline void pack_at(uint64_t* out, size_t offset, const uint32_t* in, size_t n) {
  const size_t total = n + offset;
  for (size_t k = 0; k < total; k += 2) {
    const uint64_t lo = k >= offset ? in[k - offset] : 0;
    const uint64_t hi = k + 1 < total ? in[k + 1 - offset] : 0;
    out[k / 2] = lo | hi << 32;
  }
}

// The sizeof(L) big-endian bytes at `at` as a limb, and a limb into them: one load or store and a
// byte swap where the byte order is known (compilers do not always see it in the shifts).
template <typename L>
inline L load_big_endian(const uint8_t* at) {
  L w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&w, at, sizeof(L));
  if constexpr (sizeof(L) == 8)
    w = __builtin_bswap64(w);
  else
    w = __builtin_bswap32(w);
#else
  for (size_t j = 0; j < sizeof(L); ++j) w = static_cast<L>(static_cast<L>(w << 8) | at[j]);
#endif
  return w;
}
template <typename L>
inline void store_big_endian(uint8_t* at, L w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof(L) == 8)
    w = __builtin_bswap64(w);
  else
    w = __builtin_bswap32(w);
  std::memcpy(at, &w, sizeof(L));
#else
  for (size_t j = 0; j < sizeof(L); ++j) at[j] = static_cast<uint8_t>(w >> (8 * (sizeof(L) - 1 - j)));
#endif
}

// out[0 .. n) = the lowest n words of the limbs at in.
template <typename L>
inline void unpack(uint32_t* out, const L* in, size_t n) {
  if constexpr (sizeof(L) == 4 || words_are_limbs) {
    std::memcpy(out, in, n * 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(in[i / 2] >> (32 * (i % 2)));
  }
}

}  // namespace bn_limbs

#endif
