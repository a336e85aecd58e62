// Comparison, addition and subtraction of bignum records.
//
// Every routine reads its operands' lengths and signs before it reserves, and each operand word
// before it writes the result word of the same index, so a slot may hold either operand.
#include <cstring>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace {

// Compares the words 0 to n - 1 of a and b from the top; returns the index of the highest word
// that differs, or -1 when all are equal.
int32_t highest_difference(const uint32_t* a, const uint32_t* b, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i)
    if (a[i] != b[i]) return i;
  return -1;
}

}  // namespace

int bn_cmp_magnitude(const bignum* a, const bignum* b) {
  if (a->length != b->length) return a->length - b->length;
  const int32_t t = highest_difference(a->words, b->words, a->length);
  if (t < 0) return 0;
  return a->words[t] < b->words[t] ? -1 : 1;
}

int bn_cmp(const bignum* a, const bignum* b) {
  if (a->sign == 1 && b->sign != 1) return -1;
  if (a->sign != 1 && b->sign == 1) return 1;
  const int c = bn_cmp_magnitude(a, b);
  return a->sign == 1 ? -c : c;
}

bignum* bn_copy_with_sign(int sign, const bignum* a, bignum** slot) {
  const int32_t n = a->length;
  const uint32_t* source = a->words;
  bignum* r = bn_reserve(slot, n);
  if (r == nullptr) return nullptr;
  if (r != a) std::memcpy(r->words, source, 4 * static_cast<size_t>(n));
  r->length = n;
  r->sign = n > 0 ? sign : 0;
  return r;
}

bignum* bn_add_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot) {
  if (a->length == 0) return bn_copy_with_sign(sign, b, slot);
  if (b->length == 0) return bn_copy_with_sign(sign, a, slot);
  const bignum* longer = a->length >= b->length ? a : b;
  const bignum* shorter = longer == a ? b : a;
  const int32_t nl = longer->length, ns = shorter->length;
  bignum* r = bn_reserve(slot, bn_internal::word_count(static_cast<int64_t>(nl) + 1));
  if (r == nullptr) return nullptr;
  uint32_t carry = bn_limbs::add_n(r->words, longer->words, shorter->words, static_cast<size_t>(ns));
  carry = bn_limbs::add_1(r->words + ns, longer->words + ns, static_cast<size_t>(nl - ns), carry);
  r->words[nl] = carry;
  r->length = nl + static_cast<int32_t>(carry);
  r->sign = sign;
  return r;
}

bignum* bn_sub_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot) {
  if (a->length == 0) return bn_copy_with_sign(sign ^ 1, b, slot);
  if (b->length == 0) return bn_copy_with_sign(sign, a, slot);
  int32_t span;  // words the subtraction runs over
  bool a_smaller;
  if (a->length == b->length) {
    const int32_t t = highest_difference(a->words, b->words, a->length);
    if (t < 0) return bn_reserve(slot, 0);  // equal magnitudes: zero, sign 0
    span = t + 1;
    a_smaller = a->words[t] < b->words[t];
  } else {
    a_smaller = a->length < b->length;
    span = a_smaller ? b->length : a->length;
  }
  const bignum* larger = a_smaller ? b : a;
  const bignum* smaller = a_smaller ? a : b;
  const int32_t ns = smaller->length < span ? smaller->length : span;
  const int result_sign = a_smaller ? sign ^ 1 : sign;
  bignum* r = bn_reserve(slot, span);
  if (r == nullptr) return nullptr;
  const uint32_t borrow = bn_limbs::sub_n(r->words, larger->words, smaller->words, static_cast<size_t>(ns));
  bn_limbs::sub_1(r->words + ns, larger->words + ns, static_cast<size_t>(span - ns), borrow);
  r->length = span;
  r->sign = result_sign;
  bn_internal::normalise(r);
  return r;
}

bignum* bn_add(const bignum* a, const bignum* b, bignum** slot) {
  return a->sign == b->sign ? bn_add_magnitudes(a->sign, a, b, slot) : bn_sub_magnitudes(a->sign, a, b, slot);
}

bignum* bn_sub(const bignum* a, const bignum* b, bignum** slot) {
  return a->sign == b->sign ? bn_sub_magnitudes(a->sign, a, b, slot) : bn_add_magnitudes(a->sign, a, b, slot);
}
