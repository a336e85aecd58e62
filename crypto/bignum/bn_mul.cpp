// Multiplication of bignum records, and the choice of limb width behind it.
//
// The product is formed on the limb layer. With 64-bit limbs the operands are packed into a
// working copy two words a limb and the product unpacked into the result record; that costs a
// pass over the words, which pays for itself from a few words up. With 32-bit limbs the product
// is formed in the result record's words directly.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_karatsuba.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace {

using bn_internal::limb_path;

// Below this many words in the shorter operand the packing costs more than the wider limbs win.
constexpr int32_t wide_from_words = 4;

// Limbs of working storage multiply() needs beside its operands and product.
template <typename L>
size_t multiply_scratch(size_t na, size_t nb) {
  return na == nb && na >= bn_kernels::karatsuba_from<L> ? bn_kernels::karatsuba_scratch<L>(na) : 0;
}

template <typename L>
void schoolbook(L* r, const L* a, size_t na, const L* b, size_t nb, bool square, const bn_kernels::set<L>& ks) {
  if (square)
    ks.sqr_basecase(r, a, na);
  else if (na >= nb)
    ks.mul_basecase(r, a, na, b, nb);
  else
    ks.mul_basecase(r, b, nb, a, na);
}

// r[0 .. na + nb) = a b (a a when square); tmp holds multiply_scratch(na, nb) limbs.
template <typename L>
void multiply(L* r, const L* a, size_t na, const L* b, size_t nb, bool square, L* tmp, const bn_kernels::set<L>& ks) {
  if (na == nb && na >= bn_kernels::karatsuba_from<L>)
    bn_kernels::karatsuba(r, a, b, na, square, tmp, ks);
  else
    schoolbook(r, a, na, b, nb, square, ks);
}

#ifdef TZ_BN_HAVE_WIDE
// The operands packed, the product and the working storage all in one block. Returns false when
// it could not be had.
bool multiply_wide(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb, bool square,
                   const bn_kernels::set<uint64_t>& ks) {
  const size_t la = bn_limbs::limbs_for<uint64_t>(static_cast<size_t>(na));
  const size_t lb = bn_limbs::limbs_for<uint64_t>(static_cast<size_t>(nb));
  const size_t extra = multiply_scratch<uint64_t>(la, lb);
  uint64_t *pa, *pb, *pr, *tmp;
  bn_limbs::carved work([&](bn_limbs::arena& w) {
    pa = w.take<uint64_t>(la);
    pb = w.take<uint64_t>(lb);
    pr = w.take<uint64_t>(la + lb);
    tmp = w.take<uint64_t>(extra);
  });
  if (!work.ok()) return false;
  if (square) pb = pa;
  bn_limbs::pack(pa, a, static_cast<size_t>(na));
  if (!square) bn_limbs::pack(pb, b, static_cast<size_t>(nb));
  multiply(pr, pa, la, pb, lb, square, tmp, ks);
  bn_limbs::unpack(r, pr, static_cast<size_t>(na) + static_cast<size_t>(nb));
  return true;
}
#endif

void multiply_words(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb, bool square,
                    limb_path path) {
#ifdef TZ_BN_HAVE_WIDE
  const bool wide = path != limb_path::portable &&
                    (path != limb_path::automatic || (na < nb ? na : nb) >= wide_from_words);
  if (wide && multiply_wide(r, a, na, b, nb, square, bn_internal::kernels_for<uint64_t>(path))) return;
#else
  (void)path;
#endif
  const size_t extra = multiply_scratch<uint32_t>(static_cast<size_t>(na), static_cast<size_t>(nb));
  uint32_t* tmp;
  bn_limbs::carved work([&](bn_limbs::arena& w) { tmp = w.take<uint32_t>(extra); });
  if (extra > 0 && !work.ok()) {
    // Without room for Karatsuba's halves: the schoolbook product needs none.
    schoolbook(r, a, static_cast<size_t>(na), b, static_cast<size_t>(nb), square, bn_kernels::portable_set<uint32_t>);
    return;
  }
  multiply(r, a, static_cast<size_t>(na), b, static_cast<size_t>(nb), square, tmp, bn_kernels::portable_set<uint32_t>);
}

}  // namespace

bool bn_internal::wide_available() {
#ifdef TZ_BN_HAVE_WIDE
  return true;
#else
  return false;
#endif
}

bool bn_internal::adx_available() { return bn_kernels::adx_set() != nullptr; }

bignum* bn_internal::mul(const bignum* a, const bignum* b, bignum** slot, limb_path path) {
  if (a->length == 0 || b->length == 0) return bn_reserve(slot, 0);
  const int32_t na = a->length, nb = b->length;
  const int32_t sign = a->sign ^ b->sign;
  bignum* r = bn_reserve(slot, word_count(static_cast<int64_t>(na) + nb));
  if (r == nullptr) return nullptr;
  multiply_words(r->words, a->words, na, b->words, nb, a == b, path);
  r->length = na + nb;
  r->sign = sign;
  normalise(r);
  return r;
}

bignum* bn_mul(const bignum* a, const bignum* b, bignum** slot) {
  return bn_internal::mul(a, b, slot, bn_internal::limb_path::automatic);
}
