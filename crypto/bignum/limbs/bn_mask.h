// Masks: booleans as all ones or all zeros, from a few one-line helpers behind a value barrier
// that keeps the compiler from recognising them as booleans and turning them back into branches.
// The lowest piece of constant flow, here so that the limb layer's own division can use it.
#ifndef TZ_CRYPTO_BIGNUM_LIMBS_BN_MASK_H
#define TZ_CRYPTO_BIGNUM_LIMBS_BN_MASK_H

namespace bn_limbs {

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
  return mask_of(static_cast<L>((static_cast<L>(~x) & static_cast<L>(x - 1)) >> (static_cast<int>(sizeof(L) * 8) - 1)));
}
template <typename L>
inline L eq(L a, L b) {
  return is_zero(static_cast<L>(a ^ b));
}
// a < b, as the borrow of a - b.
template <typename L>
inline L lt(L a, L b) {
  const L d = static_cast<L>(a - b);
  return mask_of(static_cast<L>(((static_cast<L>(~a) & b) | (static_cast<L>(~(a ^ b)) & d)) >> (static_cast<int>(sizeof(L) * 8) - 1)));
}
// mask ? a : b
template <typename L>
inline L mux(L mask, L a, L b) {
  return static_cast<L>(b ^ (mask & (a ^ b)));
}

}  // namespace bn_limbs

#endif
