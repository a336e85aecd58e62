// Recursive division on the limb layer, and the product of operands of unequal lengths that it
// rests on. Templates over the limb type, as bn_limbs.h.
//
// The division is Burnikel and Ziegler's ("Fast recursive division", MPI-I-98-1-022, 1998), in the
// form that takes k quotient limbs from a window of n + k limbs and an n-limb normalised divisor:
// the top 2k limbs of the window by the top k limbs of the divisor, recursively, then that quotient
// times the rest of the divisor subtracted, and the divisor added back while the difference is
// negative (at most twice, the divisor being normalised). A window of 2n limbs is two windows of
// n + n/2. Its cost is a small multiple of a product of the divisor's size, so subquadratic as the
// products are; below `limit` quotient limbs a window goes to the schoolbook divrem.
//
// The product of unequal lengths chops the longer operand into pieces of the shorter's length and
// adds up the pieces' Karatsuba products; a shorter last piece is the same problem again with the
// roles turned, as in Euclid's algorithm.
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_DIV_RECURSIVE_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_DIV_RECURSIVE_H

#include <cstddef>

#include "crypto/bignum/kernels/bn_karatsuba.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_kernels {

using bn_limbs::add_1;
using bn_limbs::add_n;
using bn_limbs::cmp_n;
using bn_limbs::divrem;
using bn_limbs::sub_1;
using bn_limbs::sub_n;

// Limbs of working storage mul() needs when the shorter operand has n limbs, for any longer one.
// With k the last piece's length: 2n for a piece's product and Karatsuba's own, or n + k for the
// last piece's product and what that needs in turn; the chain of last pieces shrinks as Euclid's
// remainders do (by half every two steps), which keeps the whole within 5n and Karatsuba's own.
template <typename L>
constexpr size_t mul_scratch(size_t n) {
  return n < karatsuba_from<L> ? 0 : 5 * n + karatsuba_scratch<L>(n);
}

// r[0 .. na + nb) = a b for na >= nb >= 1, with the basecases of the kernel set ks; tmp holds
// mul_scratch(nb) limbs. r overlaps neither operand nor tmp.
template <typename L>
void mul(L* r, const L* a, size_t na, const L* b, size_t nb, L* tmp, const set<L>& ks) {
  if (nb < karatsuba_from<L> || nb < ks.karatsuba_from) {
    ks.mul_basecase(r, a, na, b, nb);
    return;
  }
  karatsuba(r, a, b, nb, false, tmp, ks);
  size_t i = nb;
  for (; i + nb <= na; i += nb) {
    karatsuba(tmp, a + i, b, nb, false, tmp + 2 * nb, ks);
    add_1(r + i + nb, tmp + nb, nb, add_n(r + i, r + i, tmp, nb));
  }
  if (i < na) {
    const size_t k = na - i;
    mul(tmp, b, nb, a + i, k, tmp + nb + k, ks);
    add_1(r + i + nb, tmp + nb, k, add_n(r + i, r + i, tmp, nb));
  }
}

// Limbs of working storage divrem_recursive() needs for a divisor of n limbs: the product of a
// quotient and part of the divisor, n limbs, and what forming it needs (the shorter factor has
// at most n / 2 limbs).
template <typename L>
constexpr size_t div_scratch(size_t n) {
  return n + mul_scratch<L>(n / 2);
}

// The window u[0 .. n + k) divided by the normalised d[0 .. n), 1 <= k <= n: the quotient is
// qh B^k + q[0 .. k), qh being the return value, 0 or 1, and the remainder goes to u[0 .. n); the
// limbs above hold nothing of meaning afterwards. limit >= 2; the products use the kernel set ks.
template <typename L>
L div_window(L* q, L* u, const L* d, size_t n, size_t k, L* tmp, size_t limit, const set<L>& ks) {
  if (k < limit) {
    L qh = 0;
    if (cmp_n(u + k, d, n) >= 0) {
      sub_n(u + k, u + k, d, n);
      qh = 1;
    }
    divrem(q, u, n + k, d, n, ks.submul_1);
    return qh;
  }
  if (k == n) {
    const size_t low = k / 2, high = k - low;
    const L qh = div_window(q + low, u + low, d, n, high, tmp, limit, ks);
    // What is left is below d B^low: this quotient has no top bit.
    div_window(q, u, d, n, low, tmp, limit, ks);
    return qh;
  }
  L qh = div_window(q, u + n - k, d + n - k, k, k, tmp, limit, ks);
  // u[0 .. n) is now the window less (qh B^k + q) times the top k limbs of d, shifted into place;
  // take off the quotient times the rest of d, and add d back while that borrows.
  const size_t rest = n - k;
  if (k >= rest)
    mul(tmp, q, k, d, rest, tmp + n, ks);
  else
    mul(tmp, d, rest, q, k, tmp + n, ks);
  L borrow = sub_n(u, u, tmp, n);
  if (qh != 0) borrow = static_cast<L>(borrow + sub_n(u + k, u + k, d, rest));
  while (borrow != 0) {
    qh = static_cast<L>(qh - sub_1(q, q, k, L(1)));
    borrow = static_cast<L>(borrow - add_n(u, u, d, n));
  }
  return qh;
}

// divrem() with the recursive method: u[0 .. nu) divided by the normalised d[0 .. nd), nu > nd,
// the top nd limbs of u below d; the nu - nd quotient limbs to q (not null), the remainder to
// u[0 .. nd) and the limbs above cleared. The quotient is found nd limbs at a time from the top,
// the first block taking what is left over. Divisors below `limit` limbs (at least 2) go to
// divrem() whole. tmp holds div_scratch(nd) limbs; the products use the kernel set ks.
template <typename L>
void divrem_recursive(L* q, L* u, size_t nu, const L* d, size_t nd, L* tmp, size_t limit,
                      const set<L>& ks) {
  if (limit < 2) limit = 2;
  if (nd < limit) {
    divrem(q, u, nu, d, nd, ks.submul_1);
    return;
  }
  const size_t qn = nu - nd;
  size_t k = qn % nd == 0 ? nd : qn % nd;
  // Each window's top nd limbs are the remainder before it, below d: no window has a top bit.
  for (size_t j = qn - k;; j -= nd, k = nd) {
    div_window(q + j, u + j, d, nd, k, tmp, limit, ks);
    if (j == 0) break;
  }
  for (size_t i = nd; i < nu; ++i) u[i] = 0;
}

}  // namespace bn_kernels

#endif
