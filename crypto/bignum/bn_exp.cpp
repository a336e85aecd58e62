// Modular exponentiation.
//
// For an odd modulus every power runs on the Montgomery modulus type (ct/bn_modulus.h), in its
// variable flow for public exponents (a sliding window, the base entering the form by one
// division) or its constant flow for private ones (a fixed window over all 32 x length bits of the
// exponent, the constants made without a division). Time and memory addresses then depend on the
// sizes only, never on the values.
// The results are those of truncated remainders: |base|^e mod m, negative when the base is
// negative and e odd. An even modulus or none at all takes the square-and-multiply of long
// division, with the precomputed cube for long exponents.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"

#include <utility>

namespace {

using bn_internal::copy_into;
using bn_internal::is_one;
using bn_internal::limb_path;
using bn_internal::working_records;
using namespace bn_limbs;

// |base|^|exponent| mod the odd m of lm words (above 1) into out (lm words), on limbs of type L.
// Returns false when working storage could not be had.
template <typename L>
bool power_odd_words(uint32_t* out, const bignum* base, const bignum* exponent, const uint32_t* m, int32_t lm,
                     bool constant_time, limb_path path) {
  using bn_ct::modulus;
  const size_t n = limbs_for<L>(static_cast<size_t>(lm));
  const size_t la = limbs_for<L>(static_cast<size_t>(base->length > 0 ? base->length : 1));
  const size_t le = limbs_for<L>(static_cast<size_t>(exponent->length));
  // Every bit of the exponent's words in constant flow, so that its value never sets a count.
  const size_t bits = 32 * static_cast<size_t>(exponent->length);
  const bn_ct::flow flow = constant_time ? bn_ct::flow::constant : bn_ct::flow::variable;
  L *ml, *b, *e, *result, *mod_work, *power_work;
  bn_limbs::carved work([&](bn_limbs::arena& a) {
    ml = a.take<L>(n);
    b = a.take<L>(la);
    e = a.take<L>(le);
    result = a.take<L>(n);
    mod_work = a.take<L>(modulus<L>::scratch_limbs(n, flow, la));
    power_work = a.take<L>(modulus<L>::power_scratch(n, bits, flow) + n);
  });
  if (!work.ok()) return false;
  ml[n - 1] = 0;
  pack(ml, m, static_cast<size_t>(lm));
  b[la - 1] = 0;
  pack(b, base->words, static_cast<size_t>(base->length));
  pack(e, exponent->words, static_cast<size_t>(exponent->length));
  const modulus<L> mod(ml, n, mod_work, bn_internal::kernels_for<L>(path), flow, la);
  mod.exp(result, b, la, e, bits, power_work);
  unpack(out, result, static_cast<size_t>(lm));
  return true;
}

// The engine's answer as a record: |base|^|exponent| mod |m| with the sign `negative` asks for
// (a zero result stays non-negative). The slot may hold base or exponent.
bignum* power_odd_record(const bignum* base, const bignum* exponent, const bignum* m, bool negative,
                         bool constant_time, limb_path path, bignum** slot) {
  const int32_t lm = m->length;
  if (lm == 1 && m->words[0] == 1) return bn_reserve(slot, 0);
  uint32_t* words;
  bn_limbs::carved work([&](bn_limbs::arena& a) { words = a.take<uint32_t>(static_cast<uint64_t>(lm)); });
  if (!work.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  bool done = false;
#ifdef TZ_BN_HAVE_WIDE
  if (path != limb_path::portable) done = power_odd_words<uint64_t>(words, base, exponent, m->words, lm, constant_time, path);
#else
  (void)path;
#endif
  if (!done && !power_odd_words<uint32_t>(words, base, exponent, m->words, lm, constant_time, path)) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  // The slot is kept when it covers the result itself, however much shorter than m that is.
  const int32_t length = bn_internal::significant_words_declassified(words, lm);
  bignum* r = bn_reserve(slot, length);
  if (r == nullptr) return nullptr;
  for (int32_t i = 0; i < length; ++i) r->words[i] = words[i];
  r->length = length;
  r->sign = length > 0 && negative ? 1 : 0;
  return r;
}

// The result slot receives a copy of the working value v (zero made non-negative).
bignum* deliver(const bignum* v, bignum** slot) {
  bignum* r = bn_reserve(slot, v->length);
  if (r == nullptr) return nullptr;
  copy_into(r, v);
  if (r->length == 0) r->sign = 0;
  return r;
}

// Square-and-multiply reduced by long division after every step: the way for an even modulus,
// where Montgomery's method does not apply. For exponents above 40 bits each pair of adjacent
// set bits costs one multiplication by the prepared cube of the base instead of two.
bignum* power_by_division(const bignum* base, int32_t base_sign, const bignum* exponent, const bignum* m,
                          limb_path path, bignum** slot) {
  const int32_t lm = m->length;
  const int64_t value_words = 2 * static_cast<int64_t>(lm) + 1;
  const int64_t z_words = base->length + 1 > value_words ? base->length + 1 : value_words;
  working_records<6> w({value_words, value_words, value_words, value_words, z_words, lm + 1});
  if (!w.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  bignum *acc = w[0], *product = w[1], *cube = w[2], *spare = w[3], *z = w[4], *m_copy = w[5];

  // value = its remainder by m, keeping its sign; the long division shifts its divisor, so the
  // modulus is copied afresh each time.
  auto reduce = [&](bignum* value) {
    copy_into(m_copy, m);
    m_copy->sign = 0;
    bn_internal::div_long(1, value, m_copy, nullptr, path);
  };
  // into = a b reduced; into may not be a or b.
  auto mul_reduce = [&](bignum*& into, const bignum* a, const bignum* b) {
    bignum* slot_view = into;
    bn_internal::mul(a, b, &slot_view, path);
    reduce(into);
  };

  copy_into(z, base);
  z->sign = base->length > 0 ? base_sign : 0;
  reduce(z);
  const int32_t k = bn_bit_length(exponent);
  const bool windowed = k > 40;
  if (windowed) {
    mul_reduce(spare, z, z);
    mul_reduce(cube, spare, z);
  }
  bn_set_word(acc, 1, 1);
  for (int32_t i = k - 1; i >= 0; --i) {
    mul_reduce(product, acc, acc);
    std::swap(acc, product);
    if (bn_test_bit(exponent, static_cast<uint32_t>(i)) == 0) continue;
    if (windowed && i > 0 && bn_test_bit(exponent, static_cast<uint32_t>(i - 1)) != 0) {
      mul_reduce(product, acc, acc);
      mul_reduce(spare, product, cube);
      std::swap(acc, spare);
      --i;
    } else {
      mul_reduce(product, z, acc);
      std::swap(acc, product);
    }
  }
  return deliver(acc, slot);
}

// The exact power: |base| at least 2 (or 1), the exponent at least 2.
bignum* power_exact(const bignum* base, const bignum* exponent, limb_path path, bignum** slot) {
  // Upper bound of the power's bits: bits(base) x exponent, or 1 for a base of magnitude 1.
  const bool unit = base->length == 1 && base->words[0] == 1;
  uint64_t bound = 1;
  if (!unit) {
    if (exponent->length > 1) bound = uint64_t(1) << 40;
    else bound = static_cast<uint64_t>(bn_bit_length(base)) * exponent->words[0];
  }
  if (bound >= (uint64_t(1) << 29)) {
    crypto_error(CRYPTO_ERR_POWER_TOO_LARGE);
    return nullptr;
  }
  const auto words = static_cast<int64_t>(bound / 32 + 4);
  working_records<2> w({words, words});
  if (!w.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  bignum *acc = w[0], *product = w[1];
  bn_set_word(acc, 1, 1);
  for (int32_t i = bn_bit_length(exponent) - 1; i >= 0; --i) {
    bignum* view = product;
    bn_internal::mul(acc, acc, &view, path);
    std::swap(acc, product);
    if (bn_test_bit(exponent, static_cast<uint32_t>(i)) != 0) {
      view = product;
      bn_internal::mul(base, acc, &view, path);
      std::swap(acc, product);
    }
  }
  return deliver(acc, slot);
}

}  // namespace

bignum* bn_internal::mod_exp(const bignum* base, const bignum* exponent, const bignum* modulus, bool constant_time,
                             limb_path path, bignum** slot) {
  if (exponent->sign == 1) {
    crypto_error(CRYPTO_ERR_NEGATIVE_EXPONENT);
    return nullptr;
  }
  bignum* fresh = nullptr;  // the caller's new record when no slot is given
  if (slot == nullptr) slot = &fresh;
  if (base->length == 0 || is_one(base) || is_one(exponent)) {
    if (modulus != nullptr && bn_cmp(base, modulus) >= 0) return bn_div(base, modulus, nullptr, slot);
    return bn_copy_with_sign(base->sign, base, slot);
  }
  if (exponent->length == 0) {
    bignum* r = bn_reserve(slot, 1);
    if (r != nullptr) bn_set_word(r, 1, 1);
    return r;
  }
  const bool negative = base->sign == 1 && (exponent->words[0] & 1) != 0;
  if (modulus == nullptr) return power_exact(base, exponent, path, slot);
  if (modulus->length == 0) {
    crypto_error(CRYPTO_ERR_DIVISION_BY_ZERO);
    return nullptr;
  }
  if ((modulus->words[0] & 1) != 0)
    return power_odd_record(base, exponent, modulus, negative, constant_time, path, slot);
  return power_by_division(base, base->sign, exponent, modulus, path, slot);
}

bignum* bn_mod_exp(const bignum* base, const bignum* exponent, const bignum* modulus, bignum** slot) {
  return bn_internal::mod_exp(base, exponent, modulus, false, limb_path::automatic, slot);
}

bignum* bn_internal::mont_exp(const bignum* base, const bignum* exponent, const bignum* n, limb_path path,
                              bignum** slot) {
  bignum* fresh = nullptr;
  if (slot == nullptr) slot = &fresh;
  if (n->length == 0) {
    crypto_error(CRYPTO_ERR_DIVISION_BY_ZERO);
    return nullptr;
  }
  if ((n->words[0] & 1) != 0) return power_odd_record(base, exponent, n, false, false, path, slot);
  // No Montgomery constants exist for an even n; give the true power all the same.
  return power_by_division(base, 0, exponent, n, path, slot);
}

bignum* bn_mont_exp(const bignum* ninv, const bignum* r, const bignum* r2, const bignum* base,
                    const bignum* exponent, const bignum* n, bignum** slot) {
  // The engine derives the same constants for itself, on 64-bit limbs where it can.
  (void)ninv;
  (void)r;
  (void)r2;
  return bn_internal::mont_exp(base, exponent, n, limb_path::automatic, slot);
}
