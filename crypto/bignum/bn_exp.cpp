// Modular exponentiation.
//
// For an odd modulus every power is computed in Montgomery form on the limb layer: each product
// is one pass of product scanning with the reduction interleaved, so no step divides. Two ways:
//   - variable time (public exponents): a sliding window over the exponent's bits, with the odd
//     powers of the base up to 2^w - 1 prepared, and the constants of the modulus made by long
//     division;
//   - constant time (private exponents): the constant-flow layer (bn_ct.h) throughout, from the
//     constants of the modulus to the fixed window over all 32 x length bits of the exponent. Time
//     and memory addresses then depend on the sizes only, never on the values.
// The results are those of truncated remainders: |base|^e mod m, negative when the base is
// negative and e odd. An even modulus or none at all takes the square-and-multiply of long
// division, with the precomputed cube for long exponents.
#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_ct.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/bn_kernels.h"
#include "crypto/bignum/bn_limbs.h"
#include "crypto/crypto.h"

#include <utility>

namespace {

using bn_internal::copy_into;
using bn_internal::is_one;
using bn_internal::limb_path;
using bn_internal::working_records;
using namespace bn_limbs;

// Bit i of the words w (of n words); 0 above them.
inline uint32_t word_bit(const uint32_t* w, int32_t n, uint64_t i) {
  return i / 32 < static_cast<uint64_t>(n) ? (w[i / 32] >> (i % 32)) & 1 : 0;
}

// The `count` bits of w from bit `low` up, as a number.
inline uint32_t word_bits(const uint32_t* w, int32_t n, uint64_t low, int count) {
  uint32_t v = 0;
  for (int b = count - 1; b >= 0; --b) v = (v << 1) | word_bit(w, n, low + static_cast<uint64_t>(b));
  return v;
}

// Window width for a sliding window over k exponent bits.
int window_bits(uint64_t k) { return k > 671 ? 6 : k > 239 ? 5 : k > 79 ? 4 : k > 23 ? 3 : 1; }

template <typename L>
class montgomery_engine {
 public:
  // m: n limbs, odd, above 1; work: scratch_limbs(n, la, w) limbs; the products on the set ks.
  montgomery_engine(const L* m, size_t n, L* work, const bn_kernels::set<L>& ks)
      : ks_(ks), m_(m), n_(n), k_(negated_inverse(m[0])) {
    t_ = work;             // 2n + 2: the kernels' working limbs
    mn_ = t_ + 2 * n + 2;  // n: m scaled so its top bit is set
    one_ = mn_ + n;        // n: 1
    rest_ = one_ + n;
    shift_ = leading_zeros(m[n - 1]);
    for (size_t i = 0; i < n; ++i) mn_[i] = m[i];
    if (shift_ > 0) lshift(mn_, mn_, n, shift_);
    for (size_t i = 0; i < n; ++i) one_[i] = 0;
    one_[0] = 1;
  }

  // Limbs of work for a base of base_limbs limbs and a table of table_entries values.
  static uint64_t scratch_limbs(size_t n, size_t base_limbs, size_t table_entries) {
    return 4 * static_cast<uint64_t>(n) + 2 + static_cast<uint64_t>(table_entries + 2) * n + form_scratch(n, base_limbs);
  }
  static uint64_t form_scratch(size_t n, size_t limbs) { return static_cast<uint64_t>(limbs) + n + 2; }
  L* rest() const { return rest_; }

  // out = the form x B^n mod m of the value of the `limbs` words at x, by one division (no R^2
  // mod m to make first, which would cost a division of the same length). u holds
  // form_scratch(n, limbs) limbs.
  void to_montgomery(L* out, const uint32_t* x, size_t words, L* u) const {
    const size_t nu = form_scratch(n_, limbs_for<L>(words));
    for (size_t i = 0; i < nu; ++i) u[i] = 0;
    pack(u + n_, x, words);
    remainder(out, u, nu);
  }

  // out = the nu limbs at u (destroyed; u has room for nu limbs, its top limb zero) mod m.
  void remainder(L* out, L* u, size_t nu) const {
    if (shift_ > 0) lshift(u, u, nu, shift_);
    divrem<L>(nullptr, u, nu, mn_, n_, ks_.submul_1);
    if (shift_ > 0) rshift(u, u, n_, shift_);
    for (size_t i = 0; i < n_; ++i) out[i] = u[i];
  }

  // out = a b / R mod m; out may be a or b.
  void mul(L* out, const L* a, const L* b) const {
    if (a == b)
      ks_.mont_sqr(out, a, m_, n_, k_, false, t_);
    else
      ks_.mont_mul(out, a, b, m_, n_, k_, false, t_);
  }
  void from_montgomery(L* out, const L* a) const { mul(out, a, one_); }

 private:
  const bn_kernels::set<L>& ks_;
  const L* m_;
  size_t n_;
  L k_;
  int shift_;
  L* t_;
  L* mn_;
  L* one_;
  L* rest_;
};

// out (n limbs) = |base|^|exponent| mod m for the odd m (n limbs, above 1), variable time: a
// sliding window. Returns false when working storage could not be had.
template <typename L>
bool power_odd_public(L* out, const bignum* base, const bignum* exponent, const L* m, size_t n,
                      const bn_kernels::set<L>& ks) {
  const uint64_t ebits = static_cast<uint64_t>(bn_bit_length(exponent));
  const int w = window_bits(ebits);
  const size_t entries = size_t(1) << (w - 1);
  const size_t la = limbs_for<L>(static_cast<size_t>(base->length));
  scratch work(sizeof(L) * montgomery_engine<L>::scratch_limbs(n, la > 1 ? la : 1, entries));
  if (work.get() == nullptr) return false;
  montgomery_engine<L> engine(m, n, reinterpret_cast<L*>(work.get()), ks);
  L* acc = engine.rest();
  L* b = acc + n;
  L* table = b + n;
  L* u = table + entries * n;

  engine.to_montgomery(b, base->words, static_cast<size_t>(base->length), u);
  if (ebits == 0) {
    const uint32_t one = 1;
    engine.to_montgomery(acc, &one, 1, u);
  } else {
    // table[j] = base^(2j + 1).
    for (size_t i = 0; i < n; ++i) table[i] = b[i];
    if (entries > 1) {
      engine.mul(acc, b, b);
      for (size_t j = 1; j < entries; ++j) engine.mul(table + j * n, table + (j - 1) * n, acc);
    }
    bool started = false;
    int64_t i = static_cast<int64_t>(ebits) - 1;
    while (i >= 0) {
      if (word_bit(exponent->words, exponent->length, static_cast<uint64_t>(i)) == 0) {
        engine.mul(acc, acc, acc);
        --i;
        continue;
      }
      // The longest window of at most w bits from bit i down that ends in a set bit.
      int64_t low = i - w + 1 < 0 ? 0 : i - w + 1;
      while (word_bit(exponent->words, exponent->length, static_cast<uint64_t>(low)) == 0) ++low;
      const int width = static_cast<int>(i - low + 1);
      const uint32_t value = word_bits(exponent->words, exponent->length, static_cast<uint64_t>(low), width);
      if (started) {
        for (int s = 0; s < width; ++s) engine.mul(acc, acc, acc);
        if (low == 0 && value == 1 && la <= n) {
          // The last product, by the base itself (odd exponents such as 65537 end so), takes the
          // base as it is rather than its form: form(x) base / R is x base itself, and saves the
          // product that would leave the form. A product's operands need only a b < m R.
          for (size_t k = 0; k < n; ++k) u[k] = 0;
          pack(u, base->words, static_cast<size_t>(base->length));
          engine.mul(out, acc, u);
          return true;
        }
        engine.mul(acc, acc, table + (value >> 1) * n);
      } else {
        for (size_t k = 0; k < n; ++k) acc[k] = table[(value >> 1) * n + k];
        started = true;
      }
      i = low - 1;
    }
  }
  engine.from_montgomery(out, acc);
  return true;
}

// The same in constant flow, over all 32 x length bits of the exponent.
template <typename L>
bool power_odd_secret(L* out, const bignum* base, const bignum* exponent, const L* m, size_t n,
                      const bn_kernels::set<L>& ks) {
  using montgomery = bn_ct::montgomery<L>;
  const size_t la = limbs_for<L>(static_cast<size_t>(base->length));
  const size_t le = limbs_for<L>(static_cast<size_t>(exponent->length));
  const size_t ebits = 32 * static_cast<size_t>(exponent->length);
  scratch work(sizeof(L) * (la + le + n + montgomery::scratch_limbs(n) + montgomery::power_scratch(n, ebits)));
  if (work.get() == nullptr) return false;
  L* b = reinterpret_cast<L*>(work.get());
  L* e = b + la;
  L* acc = e + le;
  L* rest = acc + n;
  pack(b, base->words, static_cast<size_t>(base->length));
  pack(e, exponent->words, static_cast<size_t>(exponent->length));
  const montgomery ctx(m, n, rest, ks);
  ctx.to_montgomery(acc, b, la);
  ctx.power(acc, acc, e, ebits, rest + montgomery::scratch_limbs(n));
  ctx.from_montgomery(out, acc);
  return true;
}

// |base|^|exponent| mod the odd m of lm words (above 1) into out (lm words), on limbs of type L.
template <typename L>
bool power_odd_words(uint32_t* out, const bignum* base, const bignum* exponent, const uint32_t* m, int32_t lm,
                     bool constant_time, limb_path path) {
  const size_t n = limbs_for<L>(static_cast<size_t>(lm));
  scratch work(sizeof(L) * 2 * static_cast<uint64_t>(n));
  if (work.get() == nullptr) return false;
  L* ml = reinterpret_cast<L*>(work.get());
  L* result = ml + n;
  ml[n - 1] = 0;
  pack(ml, m, static_cast<size_t>(lm));
  const bn_kernels::set<L>& ks = bn_internal::kernels_for<L>(path);
  const bool done = constant_time ? power_odd_secret(result, base, exponent, ml, n, ks)
                                  : power_odd_public(result, base, exponent, ml, n, ks);
  if (!done) return false;
  unpack(out, result, static_cast<size_t>(lm));
  return true;
}

// The engine's answer as a record: |base|^|exponent| mod |m| with the sign `negative` asks for
// (a zero result stays non-negative). The slot may hold base or exponent.
bignum* power_odd_record(const bignum* base, const bignum* exponent, const bignum* m, bool negative,
                         bool constant_time, limb_path path, bignum** slot) {
  const int32_t lm = m->length;
  if (lm == 1 && m->words[0] == 1) return bn_reserve(slot, 0);
  scratch work(4 * static_cast<uint64_t>(lm));
  if (work.get() == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  auto* words = reinterpret_cast<uint32_t*>(work.get());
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
  const int32_t length = bn_internal::public_length(words, lm);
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

bignum* bn_mont_exp(const bignum* ninv, const bignum* r, const bignum* r2, const bignum* base,
                    const bignum* exponent, const bignum* n, bignum** slot) {
  // The engine derives the same constants for itself, on 64-bit limbs where it can.
  (void)ninv;
  (void)r;
  (void)r2;
  bignum* fresh = nullptr;
  if (slot == nullptr) slot = &fresh;
  if (n->length == 0) {
    crypto_error(CRYPTO_ERR_DIVISION_BY_ZERO);
    return nullptr;
  }
  if ((n->words[0] & 1) != 0)
    return power_odd_record(base, exponent, n, false, false, limb_path::automatic, slot);
  // No Montgomery constants exist for an even n; give the true power all the same.
  return power_by_division(base, 0, exponent, n, limb_path::automatic, slot);
}
