// Karatsuba's product on a kernel set: the set gives the basecases, sums and differences, and
// the lengths it starts from; this file gives the splitting. Variable time: it branches on the
// halves' comparison, so it serves public operands only (secret ones take a set's basecase).
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_KARATSUBA_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_KARATSUBA_H

#include <cstddef>

#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_kernels {

// Karatsuba's method for operands of n limbs, n at least karatsuba_from<L>: with a = a1 B^h +
// a0 and b = b1 B^h + b0, a b = z2 B^2h + (z0 + z2 + (a0 - a1)(b1 - b0)) B^h + z0, where
// z0 = a0 b0 and z2 = a1 b1: three half-size products instead of four. The differences are
// taken as magnitudes with their signs tracked, so everything stays unsigned.
// Limbs of working storage karatsuba() needs for n-limb operands.
template <typename L>
constexpr size_t karatsuba_scratch(size_t n) {
  size_t total = 0;
  for (; n >= karatsuba_from<L>; n -= n / 2) total += 4 * (n - n / 2) + 2;
  return total;
}

// r = |a - b| over n limbs, where a has na limbs, n or n - 1 (its top limb then counts as
// zero); returns whether a was below b. The subtraction is the set's.
template <typename L>
inline bool abs_diff(L* r, const L* a, size_t na, const L* b, size_t n, const bn_kernels::set<L>& ks) {
  const bool below = na < n ? b[n - 1] != 0 || bn_limbs::cmp_n(a, b, na) < 0 : bn_limbs::cmp_n(a, b, n) < 0;
  if (below) {
    const L borrow = ks.sub_n(r, b, a, na);
    if (na < n) r[n - 1] = static_cast<L>(b[n - 1] - borrow);
  } else {
    ks.sub_n(r, a, b, na);
    if (na < n) r[n - 1] = 0;
  }
  return below;
}

// r[0 .. 2n) = a * b (or a * a when square), both of n limbs, with the basecases, additions and
// subtractions of the kernel set ks; tmp holds karatsuba_scratch(n) limbs. r overlaps neither
// operand nor tmp.
template <typename L>
void karatsuba(L* r, const L* a, const L* b, size_t n, bool square, L* tmp, const bn_kernels::set<L>& ks) {
  if (n < (square ? ks.karatsuba_sqr_from : ks.karatsuba_from) || n < karatsuba_from<L>) {
    if (square)
      ks.sqr_basecase(r, a, n);
    else
      ks.mul_basecase(r, a, n, b, n);
    return;
  }
  const size_t h = n / 2, hh = n - h;  // low and high halves; hh is h or h + 1
  L* da = tmp;
  L* db = tmp + hh;
  L* mid = tmp + 2 * hh + 1;  // (a0 - a1)(b1 - b0) as a magnitude, 2hh limbs
  L* deeper = tmp + 4 * hh + 2;
  bool negative;
  if (square) {
    abs_diff(da, a, h, a + h, hh, ks);
    karatsuba(mid, da, da, hh, true, deeper, ks);
    negative = true;
  } else {
    const bool a_below = abs_diff(da, a, h, a + h, hh, ks);   // a0 - a1
    const bool b_below = !abs_diff(db, b, h, b + h, hh, ks);  // b1 - b0, sign flipped
    karatsuba(mid, da, db, hh, false, deeper, ks);
    negative = a_below != b_below;
  }
  karatsuba(r, a, b, h, square, deeper, ks);
  karatsuba(r + 2 * h, a + h, b + h, hh, square, deeper, ks);

  // t = z0 + z2 in tmp[0 .. 2hh], then t +- mid, then r += t B^h.
  L* t = tmp;
  L carry = ks.add_n(t, r, r + 2 * h, 2 * h);
  carry = bn_limbs::add_1(t + 2 * h, r + 4 * h, 2 * (hh - h), carry);
  t[2 * hh] = carry;
  if (negative)
    t[2 * hh] = static_cast<L>(t[2 * hh] - ks.sub_n(t, t, mid, 2 * hh));
  else
    t[2 * hh] = static_cast<L>(t[2 * hh] + ks.add_n(t, t, mid, 2 * hh));
  carry = ks.add_n(r + h, r + h, t, 2 * hh + 1);
  bn_limbs::add_1(r + h + 2 * hh + 1, r + h + 2 * hh + 1, 2 * n - (h + 2 * hh + 1), carry);
}

}  // namespace bn_kernels

#endif
