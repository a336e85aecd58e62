// The extended Euclidean algorithm on truncated division, and its two everyday forms.
//
// Each step divides the last two remainders with bn_div and, when a coefficient is wanted,
// carries x along so that a x_i + b y_i = r_i holds for every remainder. Truncated quotients and
// remainders have the magnitudes of Euclid's algorithm on |a| and |b|, only with signs attached,
// so its classical bound holds: every |x_i|, the one after the last step included, is at most
// M / gcd, M = max(|a|, |b|). With L the longer operand's length that sizes everything:
//   - remainders and quotients fit L words;
//   - q x1 = x0 - x_new is below 2M, so it fits L + 1 words, and the lengths of q and x1, whose
//     sum is what bn_mul reserves, add up to at most L + 2;
//   - x0 - q x1, and x0 + b for an inverse, reserve at most L + 2 words;
//   - a x0, wanted for b y, reserves length(a) + L + 1, and g - a x0 one word more.
// The working records are carved from one block sized up front, and every step's results go
// through the slot rule into working records that already have the room, so no step obtains or
// releases a record. All outputs are computed before the first slot is written, so the caller's
// a and b are not read after that, whatever the slots hold, and each output reserves just its
// own length.
#include <algorithm>
#include <utility>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"

using bn_internal::is_one;
using bn_internal::working_records;

namespace {

// bn_euclid with one output, the coefficient or the divisor, into `slot` or into a new record
// when there is no slot; returns that record, or null after a failure.
bignum* one_output(int inverse_mode, const bignum* a, const bignum* b, bool coefficient, bignum** slot) {
  bignum* fresh = nullptr;
  bignum** out = slot != nullptr ? slot : &fresh;
  const int status = coefficient ? bn_euclid(inverse_mode, a, b, out, nullptr, nullptr)
                                 : bn_euclid(inverse_mode, a, b, nullptr, nullptr, out);
  return status == 0 ? *out : nullptr;
}

}  // namespace

int bn_euclid(int inverse_mode, const bignum* a, const bignum* b, bignum** x_slot, bignum** by_slot,
              bignum** g_slot) {
  const bool coefficients = x_slot != nullptr || by_slot != nullptr;
  const int64_t la = a->length;
  const int64_t longer = std::max<int64_t>(la, b->length);
  const int64_t x_words = longer + 2;
  const int64_t t_words = by_slot != nullptr ? std::max(x_words, la + longer + 2) : x_words;
  // Without coefficients the last four are not used, and take no room.
  const int64_t c = coefficients ? 1 : 0;
  working_records<7> w({longer, longer, longer, c * longer, c * x_words, c * x_words, c * t_words});
  if (!w.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return -1;
  }
  bignum *r0 = w[0], *r1 = w[1], *r = w[2], *q = w[3], *x0 = w[4], *x1 = w[5], *t = w[6];
  if (coefficients) bn_set_word(x0, 1, 1);
  bn_copy_with_sign(a->sign, a, &r0);
  bn_copy_with_sign(b->sign, b, &r1);

  while (r1->length != 0) {
    if (bn_div(r0, r1, coefficients ? &q : nullptr, &r) == nullptr) return -1;
    bignum* spent = r0;
    r0 = r1;
    r1 = r;
    r = spent;
    if (coefficients) {
      bn_mul(q, x1, &t);
      bn_sub(x0, t, &x0);
      std::swap(x0, x1);
    }
  }

  if (inverse_mode != 0) {
    if (!is_one(r0)) {
      crypto_error(CRYPTO_ERR_NO_INVERSE);
      return -1;
    }
    if (coefficients && x0->sign == 1) bn_add(x0, b, &x0);
  }
  if (by_slot != nullptr) {
    bn_mul(a, x0, &t);
    bn_sub(r0, t, &t);
  }

  if (g_slot != nullptr && bn_copy_with_sign(r0->sign, r0, g_slot) == nullptr) return -1;
  if (by_slot != nullptr && bn_copy_with_sign(t->sign, t, by_slot) == nullptr) return -1;
  if (x_slot != nullptr && bn_copy_with_sign(x0->sign, x0, x_slot) == nullptr) return -1;
  return 0;
}

int bn_gcd_ext(const bignum* a, const bignum* b, bignum** x_slot, bignum** by_slot, bignum** g_slot) {
  return bn_euclid(0, a, b, x_slot, by_slot, g_slot);
}

bignum* bn_gcd(const bignum* a, const bignum* b, bignum** slot) { return one_output(0, a, b, false, slot); }

bignum* bn_mod_inverse(const bignum* a, const bignum* m, bignum** slot) { return one_output(1, a, m, true, slot); }
