// Montgomery arithmetic on records and word arrays.
//
// bn_mont_exp lives with the other powers (bn_exp.cpp), on the Montgomery modulus type, which
// keeps constants of its own on 64-bit limbs where it can; the word routines here are the 32-bit
// forms that callers may use directly, on the portable kernels.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"

int bn_mont_setup(const bignum* n, bignum** ninv_slot, bignum** r_slot, bignum** r2_slot) {
  const int32_t l = n->length;
  if (ninv_slot == nullptr || r_slot == nullptr || r2_slot == nullptr) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return -1;
  }
  if (bn_reserve(r_slot, l) == nullptr || bn_reserve(r2_slot, l) == nullptr || bn_reserve(ninv_slot, 1) == nullptr)
    return -1;
  // T: 2L + 1 words, all zero, set to R^2, then R, then 2^32.
  const int64_t t_words = 2 * static_cast<int64_t>(l) + 1;
  bn_internal::working_records<1> w({t_words});
  if (!w.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return -1;
  }
  bignum* t = w[0];
  for (int64_t i = 0; i < t_words; ++i) t->words[i] = 0;
  t->words[2 * l] = 1;
  t->length = 2 * l + 1;
  if (bn_div(t, n, nullptr, r2_slot) == nullptr) return -1;
  t->words[2 * l] = 0;
  t->words[l] = 1;
  t->length = l + 1;
  if (bn_div(t, n, nullptr, r_slot) == nullptr) return -1;
  t->words[l] = 0;
  t->words[1] = 1;
  t->length = 2;
  return bn_mod_inverse(n, t, ninv_slot) == nullptr ? -1 : 0;
}

int words_cmp(const uint32_t* a, const uint32_t* b, int32_t count) {
  return count <= 0 ? 0 : bn_limbs::cmp_n(a, b, static_cast<size_t>(count));
}

int words_sub(uint32_t* a, const uint32_t* b, int32_t count) {
  if (count <= 0) return 0;
  return -static_cast<int>(bn_limbs::sub_n(a, a, b, static_cast<size_t>(count)));
}

void words_mont_mul(uint32_t* out, const uint32_t* x, const uint32_t* y, const uint32_t* n, int32_t count,
                    uint32_t k) {
  if (count <= 0) return;
  const auto words = static_cast<size_t>(count);
  uint32_t* tmp;
  bn_limbs::carved work([&](bn_limbs::arena& a) { tmp = a.take<uint32_t>(bn_kernels::mont_tmp_limbs(words)); });
  if (!work.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    for (size_t i = 0; i < words; ++i) out[i] = 0;
    return;
  }
  // The kernels take -n^-1 where the caller holds n^-1.
  bn_kernels::portable_set<uint32_t>.mont_mul(out, x, y, n, words, 0u - k, false, tmp);
}
