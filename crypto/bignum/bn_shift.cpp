// Bit shifts of the magnitude, and random numbers below a bound.
//
// The shifts take their lengths and signs before they reserve and move the words in the
// direction that reads every word before it is overwritten (right shifts upward, left shifts
// downward), so the slot may hold the operand.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"

using bn_internal::normalise;

namespace {

// One word from four bytes of the source, the first drawn most significant.
uint32_t draw_word(next_byte_fn next_byte) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | (static_cast<uint32_t>(next_byte()) & 0xFFu);
  return w;
}

}  // namespace

bignum* bn_shift_right(const bignum* a, uint32_t k, bignum** slot) {
  const int32_t length = a->length, sign = a->sign;
  const int32_t q = static_cast<int32_t>(k / 32);
  const int s = static_cast<int>(k % 32);
  if (q >= length) return bn_reserve(slot, 0);
  const uint32_t top = a->words[length - 1] >> s;
  const int32_t n = length - q - (top == 0 ? 1 : 0);
  const uint32_t* source = a->words;  // may be the result's own words
  bignum* r = bn_reserve(slot, n);
  if (r == nullptr) return nullptr;
  if (s == 0) {
    for (int32_t i = 0; i < n; ++i) r->words[i] = source[q + i];
  } else {
    for (int32_t i = 0; q + i + 1 < length; ++i)
      r->words[i] = (source[q + i] >> s) | (source[q + i + 1] << (32 - s));
    if (top != 0) r->words[n - 1] = top;
  }
  r->length = n;
  r->sign = n > 0 ? sign : 0;
  return r;
}

bignum* bn_shift_left(const bignum* a, uint32_t k, bignum** slot) {
  const int32_t length = a->length, sign = a->sign;
  if (length == 0) return bn_reserve(slot, 0);
  const int32_t q = static_cast<int32_t>(k / 32);
  const int s = static_cast<int>(k % 32);
  const int64_t shifted = static_cast<int64_t>(length) + q;
  const uint32_t carry = s == 0 || shifted > INT32_MAX ? 0 : a->words[length - 1] >> (32 - s);
  const int64_t words = shifted + (carry != 0 ? 1 : 0);
  if (words > INT32_MAX) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  const auto n = static_cast<int32_t>(words);

  // A slot holding a record too small for the result gets its new record only after a has been
  // read; bn_reserve would release a first.
  const bool grows_in_place = slot != nullptr && *slot == a && a->capacity < n;
  bignum* r = bn_reserve(grows_in_place ? nullptr : slot, n);
  if (r == nullptr) return nullptr;
  const uint32_t* source = a->words;
  if (carry != 0) r->words[length + q] = carry;
  for (int32_t i = length - 1; i >= 0; --i) {
    const uint32_t below = s == 0 || i == 0 ? 0 : source[i - 1] >> (32 - s);
    r->words[i + q] = (source[i] << s) | below;
  }
  for (int32_t i = 0; i < q; ++i) r->words[i] = 0;
  r->length = n;
  r->sign = sign;
  if (grows_in_place) {
    bn_free(*slot);
    *slot = r;
  }
  return r;
}

void bn_internal::random_below_words(uint32_t* out, const uint32_t* bound, int32_t n, next_byte_fn next_byte) {
  // below: whether the lower words drawn so far are, taken together, below the bound's; the
  // highest word that differs decides it. Kept as a mask: the words drawn may become a secret.
  uint32_t below = 0;
  for (int32_t j = 0; j + 1 < n; ++j) {
    const uint32_t w = draw_word(next_byte);
    out[j] = w;
    below = bn_ct::mux(bn_ct::eq(w, bound[j]), below, bn_ct::lt(w, bound[j]) & 1u);
  }
  const uint32_t w = draw_word(next_byte);
  out[n - 1] = bn_ct::mod_word(w, bound[n - 1] + below);  // a modulus of 0 leaves every top word
}

bignum* bn_random_below(const bignum* bound, next_byte_fn next_byte, bignum** slot) {
  const int32_t n = bound->length, sign = bound->sign;
  if (n == 0) {
    crypto_error(CRYPTO_ERR_RANGE);
    return nullptr;
  }
  bignum* r = bn_reserve(slot, n);
  if (r == nullptr) return nullptr;
  bn_internal::random_below_words(r->words, bound->words, n, next_byte);
  r->length = bn_internal::significant_words_declassified(r->words, n);
  r->sign = r->length > 0 ? sign : 0;
  return r;
}
