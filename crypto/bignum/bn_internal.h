// Inside the bignum family: the choice of limb width for the arithmetic's hot paths, and the
// record-level routines with that choice exposed so that tests can run both.
//
// Records keep 32-bit words. The products and the long division run on an internal limb layer
// (bn_limbs.h) instantiated for 32-bit limbs, which works on the record's words directly, and,
// where the compiler has 128-bit products, for 64-bit limbs over a packed working copy.
#ifndef TZ_CRYPTO_BIGNUM_BN_INTERNAL_H
#define TZ_CRYPTO_BIGNUM_BN_INTERNAL_H

#include "crypto/bignum/bignum.h"

namespace bn_internal {

enum class limb_path {
  automatic,  // 64-bit limbs where available and worth it, else 32-bit
  portable,   // 32-bit limbs with 64-bit products: the path of 32-bit builds
  wide,       // 64-bit limbs with 128-bit products; falls back to portable where unavailable
};

// Whether this build has the 64-bit limb path.
bool wide_available();

// bn_mul, bn_div and bn_div_long with the limb path chosen by the caller. The public routines
// use limb_path::automatic.
bignum* mul(const bignum* a, const bignum* b, bignum** slot, limb_path path);
bignum* div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot, limb_path path);
int div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot, limb_path path);

// bn_mod_exp with the limb path chosen, and for odd moduli the constant-time way through the
// exponent when asked: then time and memory addresses depend only on the lengths of the operands,
// never on the exponent's bits (for private exponents).
bignum* mod_exp(const bignum* base, const bignum* exponent, const bignum* modulus, bool constant_time,
                limb_path path, bignum** slot);

// Drops zero words at the top; zero gets sign 0.
inline void normalise(bignum* a) {
  int32_t n = a->length;
  while (n > 0 && a->words[n - 1] == 0) --n;
  a->length = n;
  if (n == 0) a->sign = 0;
}

// Bytes of a record of `words` words.
inline uint64_t record_bytes(int64_t words) { return 12 + 4 * static_cast<uint64_t>(words); }

// A word count computed from lengths, as bn_reserve takes it: counts beyond int32 become -1,
// which bn_reserve refuses as unsizable.
inline int32_t word_count(int64_t words) { return words > INT32_MAX ? -1 : static_cast<int32_t>(words); }

}  // namespace bn_internal

#endif
