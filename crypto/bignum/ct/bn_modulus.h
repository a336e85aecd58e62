// The Montgomery modulus: one type for every modular power and product of the library, on the
// kernel set it is given.
//
// A modulus owns what belongs to m: -m^-1 mod B, R mod m (the form of 1) and, in constant flow,
// R^2 mod m, with its working limbs. Values in the form are x R mod m, R = B^n for n limbs.
//
// Two flows, chosen at construction:
//   - constant (secret moduli, bases or exponents): the constants made by doublings, never a
//     division; values enter the form by products with R^2; the power is a fixed window over
//     every bit of the exponent, each entry read from a table whole under masks; the final
//     subtraction of every product is by mask. Time and addresses depend on the lengths only.
//   - variable (public values): values enter the form by one long division, the power walks a
//     sliding window over the exponent's set bits, and a product's final subtraction may branch.
// The flow governs only the walk, the final subtraction and the way into the form; the products
// are the kernel set's either way.
#ifndef TZ_CRYPTO_BIGNUM_CT_BN_MODULUS_H
#define TZ_CRYPTO_BIGNUM_CT_BN_MODULUS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_ct {

enum class flow { constant, variable };

template <typename L>
class modulus {
 public:
  // Limbs of working storage a modulus of n limbs keeps; with the variable flow, values of up to
  // `longest` limbs may enter the form (the constant flow takes any length).
  static uint64_t scratch_limbs(size_t n, flow f = flow::constant, size_t longest = 0) {
    bn_limbs::arena count;
    take(count, n, f, longest);
    return count.used() / sizeof(L);
  }

  // m (odd, n limbs; its top limbs may be zero) must stay in place while the modulus is used;
  // work holds scratch_limbs(n, f, longest) limbs.
  modulus(const L* m, size_t n, L* work, const bn_kernels::set<L>& ks = bn_kernels::best<L>(),
          flow f = flow::constant, size_t longest = 0)
      : ks_(ks), m_(m), n_(n), k_(bn_limbs::negated_inverse(m[0])), flow_(f) {
    bn_limbs::arena storage(work);
    p_ = take(storage, n, f, longest);
    zero_n(p_.unit, n);
    p_.unit[0] = 1;
    if (f == flow::constant)
      set_up_constant();
    else
      set_up_variable();
  }

  size_t size() const { return n_; }
  const L* value() const { return m_; }
  flow kind() const { return flow_; }
  // The form of 1: R mod m.
  const L* one() const { return p_.one; }

  // out = a b / R mod m; requires a b < m R (one of them below m, the other below R). out may be
  // a or b.
  void mul(L* out, const L* a, const L* b) const {
    const bool ct = flow_ == flow::constant;
    if (a == b)
      ks_.mont_sqr(out, a, m_, n_, k_, ct, p_.tmp);
    else
      ks_.mont_mul(out, a, b, m_, n_, k_, ct, p_.tmp);
  }
  void sqr(L* out, const L* a) const { ks_.mont_sqr(out, a, m_, n_, k_, flow_ == flow::constant, p_.tmp); }

  // out = the form of the value of the xn limbs at x (any value; at most `longest` limbs in the
  // variable flow). out may be x when xn <= n; otherwise it must not overlap x.
  void to_form(L* out, const L* x, size_t xn) const {
    if (flow_ == flow::variable)
      to_form_by_division(out, x, xn);
    else
      to_form_by_products(out, x, xn);
  }

  // out = a / R mod m: the value of a form. out may be a.
  void from_form(L* out, const L* a) const { mul(out, a, p_.unit); }

  // out = a b mod m, for a below R and b below m. out may be a or b.
  void mod_mul(L* out, const L* a, const L* b) const {
    to_form(p_.spare, a, n_);
    mul(out, p_.spare, b);
  }

  // Limbs of working storage power() and exp() take for exponents of `bits` bits.
  static uint64_t power_scratch(size_t n, size_t bits) {
    bn_limbs::arena fixed, walk;
    take_fixed(fixed, n, bits);
    take_walk(walk, n, bits);
    return (fixed.used() > walk.used() ? fixed.used() : walk.used()) / sizeof(L);
  }

  // out = base^e in the form, for the form `base` and the exponent made of the `bits` low bits of
  // the limbs at e (bits above a limb count as zero). Constant flow: a fixed window over all the
  // bits; variable: a sliding window over those up to the top set bit. work holds
  // power_scratch(n, bits) limbs. out may be base.
  void power(L* out, const L* base, const L* e, size_t bits, L* work) const {
    if (flow_ == flow::constant)
      power_fixed(out, base, e, bits, work);
    else
      power_walk(out, base, e, bits, nullptr, 0, work);
  }

  // out = x^e mod m for the value of the xn limbs at x (any value) and e as power() takes it: into
  // the form, the power, and out of it. work holds power_scratch(n, bits) + n limbs. out must not
  // overlap e, nor x in the variable flow.
  void exp(L* out, const L* x, size_t xn, const L* e, size_t bits, L* work) const {
    L* form = work;
    to_form(form, x, xn);
    if (flow_ == flow::constant) {
      power_fixed(out, form, e, bits, work + n_);
    } else {
      // The walk may end by a product with x itself, which leaves the form in the same step.
      if (power_walk(out, form, e, bits, xn <= n_ ? x : nullptr, xn, work + n_)) return;
    }
    from_form(out, out);
  }

 private:
  struct pieces {
    L* unit;    // 1
    L* one;     // R mod m
    L* rr;      // R^2 mod m (constant flow)
    L* tmp;     // the kernels' working limbs
    L* spare;   // an operand padded to n limbs; the constant set-up's working limbs run on into it
    L* normal;  // m shifted up until its top bit is set (variable flow)
    L* u;       // a value entering the form, shifted and divided (variable flow)
  };

  static pieces take(bn_limbs::arena& a, size_t n, flow f, size_t longest) {
    pieces p{};
    p.unit = a.take<L>(n);
    p.one = a.take<L>(n);
    p.tmp = a.take<L>(bn_kernels::mont_tmp_limbs(n));
    p.spare = a.take<L>(n + 1);
    if (f == flow::constant) {
      p.rr = a.take<L>(n);
    } else {
      p.normal = a.take<L>(n);
      p.u = a.take<L>(division_limbs(n, longest > 1 ? longest : 1));
    }
    return p;
  }

  // Limbs of a value of xn limbs placed n limbs up, with two zero limbs above so that the
  // division's top n limbs start below the divisor.
  static size_t division_limbs(size_t n, size_t xn) { return xn + n + 2; }

  // R mod m without a division by m: with d = m shifted up by its leading zeros, so that its top
  // bit is set, (R mod m) 2^s = 2^s B^n mod d, which n steps of u = u B mod d give from u = 2^s,
  // each quotient limb estimated from the top limbs. Shifting down by s gives R mod m. R^2 mod m is
  // then the form of 2^(n limb_bits): squarings and doublings of the form of 1, led by the bits of
  // that public exponent. For m = 1 everything is 0.
  void set_up_constant() {
    const size_t n = n_;
    const L* m = m_;
    L* d = p_.tmp;
    L* u = p_.rr;
    L* t = p_.tmp + n;  // 2n + 1 limbs, running on into spare
    const L s = leading_zeros_n(m, n);
    shift_secret_n(d, m, n, s, false, t);
    const L not_one = static_cast<L>(~eq_word_n(m, n, L(1)));
    const L top_bit = static_cast<L>(L(1) << (s % limb_bits<L>));
    for (size_t i = 0; i < n; ++i)
      u[i] = static_cast<L>(top_bit & eq(static_cast<L>(i), static_cast<L>(s / limb_bits<L>)) & not_one);
    for (size_t i = 0; i < n; ++i) mul_base_mod(u, u, d, n, t);
    shift_secret_n(p_.one, u, n, s, true, t);
    const size_t e = n * limb_bits<L>;
    int top = 0;
    while ((e >> (top + 1)) != 0) ++top;
    copy_n(p_.rr, p_.one, n);
    for (int b = top; b >= 0; --b) {
      mul(p_.rr, p_.rr, p_.rr);
      if (((e >> b) & 1) != 0) mod_double(p_.rr, p_.rr, m, n);
    }
  }

  // The divisor is m without its zero top limbs (public here), shifted up until its top bit is set.
  void set_up_variable() {
    significant_ = bn_limbs::trimmed_length(m_, n_);
    shift_ = bn_limbs::leading_zeros(m_[significant_ - 1]);
    copy_n(p_.normal, m_, significant_);
    if (shift_ > 0) bn_limbs::lshift(p_.normal, p_.normal, significant_, shift_);
    to_form_by_division(p_.one, p_.unit, 1);
  }

  // From the top: the top chunk of up to n limbs, then each further chunk of n limbs c turns the
  // form of v into the form of v R + c, as v R^2 + c R = mul(form of v, R^2) + mul(c, R^2).
  void to_form_by_products(L* out, const L* x, size_t xn) const {
    const size_t n = n_;
    L* spare = p_.spare;
    if (xn <= n) {
      copy_n(spare, x, xn);
      zero_n(spare + xn, n - xn);
      mul(out, spare, p_.rr);
      return;
    }
    size_t low = (xn - 1) / n * n;
    copy_n(spare, x + low, xn - low);
    zero_n(spare + (xn - low), n - (xn - low));
    mul(out, spare, p_.rr);
    while (low > 0) {
      low -= n;
      mul(out, out, p_.rr);
      mul(spare, x + low, p_.rr);
      mod_add(out, out, spare, m_, n);
    }
  }

  // x B^n mod m by one division, with no R^2 to make first (which would cost a division of the
  // same length).
  void to_form_by_division(L* out, const L* x, size_t xn) const {
    const size_t n = n_;
    const size_t nu = division_limbs(n, xn);
    L* u = p_.u;
    zero_n(u, nu);
    copy_n(u + n, x, xn);
    if (shift_ > 0) bn_limbs::lshift(u, u, nu, shift_);
    // The remainder is left in the low limbs, the limbs above cleared.
    bn_limbs::divrem<L>(nullptr, u, nu, p_.normal, significant_, ks_.submul_1);
    if (shift_ > 0) bn_limbs::rshift(u, u, significant_, shift_);
    copy_n(out, u, n);
  }

  // ---- The fixed window ----

  static constexpr int window(size_t bits) { return bits > 239 ? 5 : 4; }

  struct fixed_pieces {
    L* table;
    L* picked;
  };
  static fixed_pieces take_fixed(bn_limbs::arena& a, size_t n, size_t bits) {
    fixed_pieces p{};
    p.table = a.take<L>((uint64_t(1) << window(bits)) * n);
    p.picked = a.take<L>(n);
    return p;
  }

  // Every window squared w times and multiplied once by a table entry read under masks.
  void power_fixed(L* out, const L* base, const L* e, size_t bits, L* work) const {
    const size_t n = n_;
    const int w = window(bits);
    const size_t entries = size_t(1) << w;
    bn_limbs::arena a(work);
    const fixed_pieces p = take_fixed(a, n, bits);
    L* table = p.table;
    // table[j] = base^j; the even entries as squares, which are cheaper.
    copy_n(table, p_.one, n);
    copy_n(table + n, base, n);
    for (size_t j = 2; j < entries; ++j) {
      if (j % 2 == 0)
        sqr(table + j * n, table + j / 2 * n);
      else
        mul(table + j * n, table + (j - 1) * n, base);
    }
    // From the top window down; the first takes its entry without squaring 1.
    const size_t windows = (bits + w - 1) / w;
    copy_n(out, p_.one, n);
    for (size_t win = windows; win-- > 0;) {
      if (win + 1 < windows)
        for (int s = 0; s < w; ++s) sqr(out, out);
      pick(p.picked, table, n, entries, window_at(e, bits, win * static_cast<size_t>(w), w));
      if (win + 1 < windows)
        mul(out, out, p.picked);
      else
        copy_n(out, p.picked, n);
    }
  }

  // ---- The sliding window (public exponents) ----

  static int walk_window(uint64_t bits) { return bits > 671 ? 6 : bits > 239 ? 5 : bits > 79 ? 4 : bits > 23 ? 3 : 1; }

  struct walk_pieces {
    L* table;
    L* acc;
    L* plain;
  };
  static walk_pieces take_walk(bn_limbs::arena& a, size_t n, size_t bits) {
    walk_pieces p{};
    p.table = a.take<L>((uint64_t(1) << (walk_window(bits) - 1)) * n);
    p.acc = a.take<L>(n);
    p.plain = a.take<L>(n);
    return p;
  }

  static L bit_of(const L* e, size_t at) { return (e[at / limb_bits<L>] >> (at % limb_bits<L>)) & 1; }

  // The walk, with the odd powers of the base up to 2^w - 1 prepared. When the last window is the
  // base alone and `plain` gives the base's own value (plain_n limbs, n at most), the last product takes it
  // instead of the form: form(x) x / R is x^e itself, which saves the product out of the form.
  // Returns whether out holds the plain value (else the form).
  bool power_walk(L* out, const L* base, const L* e, size_t bits, const L* plain, size_t plain_n, L* work) const {
    const size_t n = n_;
    size_t top = bits;
    while (top > 0 && bit_of(e, top - 1) == 0) --top;
    const int w = walk_window(top);
    const size_t entries = size_t(1) << (w - 1);
    bn_limbs::arena a(work);
    const walk_pieces p = take_walk(a, n, bits);
    L* table = p.table;
    L* acc = p.acc;
    if (top == 0) {
      copy_n(out, p_.one, n);
      return false;
    }
    // table[j] = base^(2j + 1).
    copy_n(table, base, n);
    if (entries > 1) {
      sqr(acc, base);
      for (size_t j = 1; j < entries; ++j) mul(table + j * n, table + (j - 1) * n, acc);
    }
    bool started = false;
    int64_t i = static_cast<int64_t>(top) - 1;
    while (i >= 0) {
      if (bit_of(e, static_cast<size_t>(i)) == 0) {
        sqr(acc, acc);
        --i;
        continue;
      }
      // The longest window of at most w bits from bit i down that ends in a set bit.
      int64_t low = i - w + 1 < 0 ? 0 : i - w + 1;
      while (bit_of(e, static_cast<size_t>(low)) == 0) ++low;
      const int width = static_cast<int>(i - low + 1);
      const size_t value = static_cast<size_t>(window_at(e, bits, static_cast<size_t>(low), width));
      if (started) {
        for (int s = 0; s < width; ++s) sqr(acc, acc);
        if (low == 0 && value == 1 && plain != nullptr) {
          copy_n(p.plain, plain, plain_n);
          zero_n(p.plain + plain_n, n - plain_n);
          mul(out, acc, p.plain);
          return true;
        }
        mul(acc, acc, table + (value >> 1) * n);
      } else {
        copy_n(acc, table + (value >> 1) * n, n);
        started = true;
      }
      i = low - 1;
    }
    copy_n(out, acc, n);
    return false;
  }

  const bn_kernels::set<L>& ks_;
  const L* m_;
  size_t n_;
  L k_;
  flow flow_;
  size_t significant_ = 0;
  int shift_ = 0;
  pieces p_{};
};

// ---- Powers of two moduli side by side ----------------------------------------------------------

// Whether power_pair runs both powers on the vector unit for moduli of n limbs of type L: where
// the build and the processor have AVX-512 IFMA, it serves that length, and the caller allows it.
template <typename L>
inline bool pair_on_vectors(size_t n, bool allowed) {
#ifdef TZ_BN_HAVE_IFMA
  if constexpr (std::is_same_v<L, uint64_t>) return allowed && bn_ifma::serves(n) && bn_ifma::available();
#endif
  (void)n;
  (void)allowed;
  return false;
}

// Limbs of working storage power_pair takes for two moduli of n limbs and exponents of n limbs.
template <typename L>
uint64_t power_pair_scratch(size_t n, bool vectors) {
  uint64_t limbs = modulus<L>::power_scratch(n, n * limb_bits<L>);
#ifdef TZ_BN_HAVE_IFMA
  if (vectors) {
    const uint64_t ifma = 2 * n + bn_ifma::pair_power_limbs(n);
    if (ifma > limbs) limbs = ifma;
  }
#else
  (void)vectors;
#endif
  return limbs;
}

// out_a = base_a^e_a mod a and out_b = base_b^e_b mod b, fully reduced and out of the form, for
// the forms base_a and base_b and exponents of n limbs (every bit counts), both moduli constant
// flow and of the same n limbs: the CRT halves of RSA's private operation. With `vectors`
// (pair_on_vectors) the two run interleaved on the vector unit; otherwise one after the other.
// work holds power_pair_scratch(n, vectors) limbs. Each out may be its base.
template <typename L>
void power_pair(const modulus<L>& a, L* out_a, const L* base_a, const L* e_a, const modulus<L>& b, L* out_b,
                const L* base_b, const L* e_b, bool vectors, L* work) {
  const size_t n = a.size();
#ifdef TZ_BN_HAVE_IFMA
  if constexpr (std::is_same_v<L, uint64_t>) {
    if (vectors) {
      // The vector kernel's form has another factor: it enters from ours by a product with the
      // form of 2^entry_shift.
      const size_t t = bn_ifma::entry_shift(n);
      const L two_to_t[2] = {t < 64 ? L(1) << (t % 64) : 0, t < 64 ? 0 : L(1) << (t % 64)};
      L* entry_a = work;
      L* entry_b = work + n;
      a.to_form(entry_a, two_to_t, 2);
      b.to_form(entry_b, two_to_t, 2);
      bn_ifma::pair_power({a.value(), a.one(), entry_a, base_a, e_a, out_a},
                          {b.value(), b.one(), entry_b, base_b, e_b, out_b}, n,
                          work + 2 * n);
      // The kernel leaves each result at most its modulus.
      for (const modulus<L>* m : {&a, &b}) {
        L* out = m == &a ? out_a : out_b;
        sub_masked_n(out, out, m->value(), static_cast<L>(~lt_n(out, m->value(), n)), n);
      }
      return;
    }
  }
#endif
  (void)vectors;
  a.power(out_a, base_a, e_a, n * limb_bits<L>, work);
  a.from_form(out_a, out_a);
  b.power(out_b, base_b, e_b, n * limb_bits<L>, work);
  b.from_form(out_b, out_b);
}

// ---- Inverses -----------------------------------------------------------------------------------

// out = a^-1 mod the prime m of the modulus (constant flow), for a below R, by Fermat: a^(m - 2).
// Zero gives zero. work holds modulus<L>::power_scratch(n, n x limb_bits) + 2n limbs. out may be
// a.
template <typename L>
void inverse_prime(L* out, const L* a, const modulus<L>& mod, L* work) {
  const size_t n = mod.size();
  L* e = work;
  bn_limbs::sub_1(e, mod.value(), n, L(2));
  mod.exp(out, a, n, e, n * limb_bits<L>, work + n);
}

}  // namespace bn_ct

#endif
