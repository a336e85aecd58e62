// Montgomery arithmetic on records and word arrays.
//
// bn_mont_exp lives with the exponentiation engine (bn_exp.cpp), which keeps constants of its own
// on 64-bit limbs where it can; the word routines here are the 32-bit, word-serial forms that
// callers may use directly.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/bn_limbs.h"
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
  uint32_t above = 0;
  for (int32_t j = 0; j < count; ++j) out[j] = 0;
  for (int32_t i = 0; i < count; ++i) {
    // m makes the lowest word of out + x[i] y + m n zero, so the sum divides by 2^32 exactly.
    const uint32_t m = 0u - (out[0] + x[i] * y[0]) * k;
    // Two carry chains, one per product, each below 2^32; together they are the 33-bit carry of
    // out[j] + x[i] y[j] + m n[j] + carry.
    uint32_t c1 = 0, c2 = 0;
    for (int32_t j = 0; j < count; ++j) {
      const uint64_t a = static_cast<uint64_t>(x[i]) * y[j] + out[j] + c1;
      const uint64_t b = static_cast<uint64_t>(m) * n[j] + static_cast<uint32_t>(a) + c2;
      c1 = static_cast<uint32_t>(a >> 32);
      c2 = static_cast<uint32_t>(b >> 32);
      if (j > 0) out[j - 1] = static_cast<uint32_t>(b);
    }
    const uint64_t top = static_cast<uint64_t>(above) + c1 + c2;
    out[count - 1] = static_cast<uint32_t>(top);
    above = static_cast<uint32_t>(top >> 32);
  }
  if (above != 0 || words_cmp(out, n, count) >= 0) words_sub(out, n, count);
}
