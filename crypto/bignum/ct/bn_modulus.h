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
// are the kernel set's either way. Where the set has a lane kernel (AVX-512 IFMA) that serves the
// length, the powers run there, in its own form: values cross into it and back once per power.
#ifndef TZ_CRYPTO_BIGNUM_CT_BN_MODULUS_H
#define TZ_CRYPTO_BIGNUM_CT_BN_MODULUS_H

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_ct {

enum class flow { constant, variable };

// The fixed window, for one modulus or two side by side: the table of base^j for j below 2^w
// (entries 0 and 1, the forms of 1 and of the base, placed by the caller), then from the top
// window down, every window squared w times and multiplied once by a table entry read whole under
// masks; the first window takes its entry without squaring 1. The engine gives `halves` (1 or 2),
// `width` (the limbs of one value, both halves), mul, sqr, sqr_times, and pick (one index per half); e holds
// an exponent of `bits` bits per half.
template <typename L, typename Engine>
void fixed_window(const Engine& engine, L* acc, const L* const* e, size_t bits, int w, L* table, L* picked) {
  const size_t width = engine.width();
  const size_t entries = size_t(1) << w;
  // The even entries as squares, which are cheaper.
  for (size_t j = 2; j < entries; ++j) {
    if (j % 2 == 0)
      engine.sqr(table + j * width, table + j / 2 * width);
    else
      engine.mul(table + j * width, table + (j - 1) * width, table + width);
  }
  // No bits at all leave the form of 1.
  copy_n(acc, table, width);
  const size_t windows = (bits + w - 1) / w;
  for (size_t win = windows; win-- > 0;) {
    const bool first = win + 1 == windows;
    if (!first)
      engine.sqr_times(acc, acc, static_cast<size_t>(w));
    L index[Engine::halves];
    for (size_t h = 0; h < Engine::halves; ++h) index[h] = window_at(e[h], bits, win * static_cast<size_t>(w), w);
    engine.pick(first ? acc : picked, table, entries, index);
    if (!first) engine.mul(acc, acc, picked);
  }
}

template <typename L>
inline L bit_of(const L* e, size_t at) {
  return (e[at / limb_bits<L>] >> (at % limb_bits<L>)) & 1;
}

// The sliding window (public exponents), for one modulus: the odd powers of the base up to
// 2^w - 1 in the table (table[j] = base^(2j + 1)), then from the top set bit (top > 0 bits) down,
// a squaring for every zero bit and, for each window of at most w bits that ends in a set bit,
// its squarings and one product. When the last window is the base alone and `plain` is given (an
// operand of the engine below 2^(64n)), the last product takes it instead of the base: form(x) x
// / R is x^e itself, which saves the product out of the form. Returns whether out holds the plain
// value (else the form).
template <typename L, typename Engine>
bool sliding_window(const Engine& engine, L* out, const L* base, const L* e, size_t top, int w, const L* plain,
                    L* table, L* acc) {
  const size_t width = engine.width();
  const size_t entries = size_t(1) << (w - 1);
  copy_n(table, base, width);
  if (entries > 1) {
    engine.sqr(acc, base);
    for (size_t j = 1; j < entries; ++j) engine.mul(table + j * width, table + (j - 1) * width, acc);
  }
  bool started = false;
  int64_t i = static_cast<int64_t>(top) - 1;
  while (i >= 0) {
    if (bit_of(e, static_cast<size_t>(i)) == 0) {
      engine.sqr(acc, acc);
      --i;
      continue;
    }
    // The longest window of at most w bits from bit i down that ends in a set bit.
    int64_t low = i - w + 1 < 0 ? 0 : i - w + 1;
    while (bit_of(e, static_cast<size_t>(low)) == 0) ++low;
    const int bits = static_cast<int>(i - low + 1);
    const size_t value = static_cast<size_t>(window_at(e, top, static_cast<size_t>(low), bits));
    if (started) {
      engine.sqr_times(acc, acc, static_cast<size_t>(bits));
      if (low == 0 && value == 1 && plain != nullptr) {
        engine.mul(out, acc, plain);
        return true;
      }
      engine.mul(acc, acc, table + (value >> 1) * width);
    } else {
      copy_n(acc, table + (value >> 1) * width, width);
      started = true;
    }
    i = low - 1;
  }
  copy_n(out, acc, width);
  return false;
}

// The engine of both windows for H moduli side by side on a lane kernel (H is 1 or 2): a value is
// every half in the kernel's form.
template <typename L, size_t H>
class lane_engine {
 public:
  static constexpr size_t halves = H;
  lane_engine(const bn_kernels::lane_kernel<L>& k, size_t n, const L* constants)
      : kernel_(k), n_(n), constants_(constants) {}
  size_t width() const { return H * kernel_.lanes(n_); }
  void mul(L* r, const L* a, const L* b) const { kernel_.mul(r, a, b, constants_, n_, H); }
  void sqr(L* r, const L* a) const { kernel_.sqr(r, a, constants_, n_, H, 1); }
  // `times` squares in a row, for one call into the kernel.
  void sqr_times(L* r, const L* a, size_t times) const { kernel_.sqr(r, a, constants_, n_, H, times); }
  void pick(L* out, const L* table, size_t entries, const L* index) const {
    kernel_.pick(out, table, n_, entries, index, H);
  }

 private:
  const bn_kernels::lane_kernel<L>& kernel_;
  size_t n_;
  const L* constants_;
};

// What a power on a lane kernel takes, 64-byte aligned for its vectors: the constants, our form
// of 2^entry_shift per half, the accumulator, a spare value and the table.
template <typename L>
struct lane_pieces {
  L* constants;
  L* entry[2];
  L* acc;
  L* spare;
  L* table;
};
template <typename L>
lane_pieces<L> take_lanes(bn_limbs::arena& a, const bn_kernels::lane_kernel<L>& k, size_t n, size_t halves,
                          size_t entries) {
  lane_pieces<L> p{};
  const size_t width = halves * k.lanes(n);
  p.constants = a.template take<L>(k.constants_limbs(n, halves), 64);
  for (size_t h = 0; h < halves; ++h) p.entry[h] = a.template take<L>(n);
  p.acc = a.template take<L>(width, 64);
  p.spare = a.template take<L>(width, 64);
  p.table = a.template take<L>(entries * width, 64);
  return p;
}
// Zeros first: the lanes above a value's limbs are read (and ignored) where whole rows move.
template <typename L>
void clear_lanes(const lane_pieces<L>& p, const bn_kernels::lane_kernel<L>& k, size_t n, size_t halves,
                 size_t entries) {
  const size_t width = halves * k.lanes(n);
  zero_n(p.constants, k.constants_limbs(n, halves));
  zero_n(p.acc, width);
  zero_n(p.spare, width);
  zero_n(p.table, entries * width);
}
template <typename L>
uint64_t lanes_scratch(const bn_kernels::lane_kernel<L>& k, size_t n, size_t halves, size_t entries) {
  bn_limbs::arena count;
  take_lanes(count, k, n, halves, entries);
  return (count.used() + sizeof(L) - 1) / sizeof(L);
}

template <typename L>
class modulus;

// The fixed-window powers of H moduli side by side on their lane kernel (fixed_on_lanes, below).
template <typename L, size_t H>
void fixed_on_lanes(const modulus<L>* const* mods, L* const* outs, const L* const* bases, const L* const* e,
                    size_t bits, bool leave_form, L* work);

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
      : ks_(ks), m_(m), n_(n), m_inverse_(bn_limbs::negated_inverse(m[0])), flow_(f) {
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
  const bn_kernels::set<L>& kernels() const { return ks_; }
  const L* value() const { return m_; }
  flow kind() const { return flow_; }
  // The form of 1: R mod m.
  const L* one() const { return p_.one; }

  // out = a b / R mod m; requires a b < m R (one of them below m, the other below R). out may be
  // a or b.
  void mul(L* out, const L* a, const L* b) const {
    const bool ct = flow_ == flow::constant;
    if (a == b)
      ks_.mont_sqr(out, a, m_, n_, m_inverse_, ct, p_.tmp);
    else
      ks_.mont_mul(out, a, b, m_, n_, m_inverse_, ct, p_.tmp);
  }
  void sqr(L* out, const L* a) const { ks_.mont_sqr(out, a, m_, n_, m_inverse_, flow_ == flow::constant, p_.tmp); }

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

  // The fixed window's width for exponents of `bits` bits.
  static constexpr int window(size_t bits) { return bits > 239 ? 5 : 4; }
  // On a lane kernel, whose table read costs more beside its products: measured (-O2), the
  // pair of 512-bit exponents ran 2.5% faster with 4 bits than with 5, those of 1024 bits and up
  // 1% slower.
  static constexpr int lane_window(size_t bits) { return bits > 767 ? 5 : 4; }

  // Limbs of working storage power() and exp() take for exponents of `bits` bits in flow f.
  static uint64_t power_scratch(size_t n, size_t bits, flow f = flow::constant) {
    bn_limbs::arena count;
    if (f == flow::constant)
      take_fixed(count, n, bits);
    else
      take_walk(count, n, bits);
    uint64_t limbs = count.used() / sizeof(L);
    // A lane kernel may take the power (the set is the processor's best, or one without a lane
    // kernel).
    const bn_kernels::lane_kernel<L>* k = bn_kernels::best<L>().lane;
    if (k != nullptr && k->serves(n)) {
      const size_t entries = f == flow::constant ? size_t(1) << lane_window(bits) : size_t(1) << (walk_window(bits) - 1);
      const uint64_t lanes = lanes_scratch(*k, n, 1, entries);
      if (lanes > limbs) limbs = lanes;
    }
    return limbs;
  }

  // The lane kernel, where the set has one that serves this length from `from` limbs up.
  const bn_kernels::lane_kernel<L>* lanes_from(size_t bn_kernels::lane_kernel<L>::*from) const {
    const bn_kernels::lane_kernel<L>* k = ks_.lane;
    return k != nullptr && k->serves(n_) && n_ >= k->*from ? k : nullptr;
  }

  // out = base^e in the form, for the form `base` and the exponent made of the `bits` low bits of
  // the limbs at e (bits above a limb count as zero). Constant flow: a fixed window over all the
  // bits; variable: a sliding window over those up to the top set bit. work holds
  // power_scratch(n, bits, kind()) limbs. out may be base.
  void power(L* out, const L* base, const L* e, size_t bits, L* work) const {
    if (flow_ == flow::variable) {
      power_walk(out, base, e, bits, nullptr, 0, work);
    } else if (lanes_from(&bn_kernels::lane_kernel<L>::single_from) != nullptr) {
      const modulus* mods[1] = {this};
      L* outs[1] = {out};
      const L* bases[1] = {base};
      const L* exponents[1] = {e};
      fixed_on_lanes<L, 1>(mods, outs, bases, exponents, bits, true, work);
    } else {
      power_fixed(out, base, e, bits, work);
    }
  }

  // out = x^e mod m for the value of the xn limbs at x (any value) and e as power() takes it: into
  // the form, the power, and out of it. work holds power_scratch(n, bits, kind()) + n limbs. out must not
  // overlap e, nor x in the variable flow.
  void exp(L* out, const L* x, size_t xn, const L* e, size_t bits, L* work) const {
    L* form = work;
    if (flow_ == flow::constant) {
      to_form(form, x, xn);
      if (lanes_from(&bn_kernels::lane_kernel<L>::single_from) != nullptr) {
        const modulus* mods[1] = {this};
        L* outs[1] = {out};
        const L* bases[1] = {form};
        const L* exponents[1] = {e};
        fixed_on_lanes<L, 1>(mods, outs, bases, exponents, bits, false, work + n_);
        return;
      }
      power_fixed(out, form, e, bits, work + n_);
    } else {
      const bn_kernels::lane_kernel<L>* k = lanes_from(&bn_kernels::lane_kernel<L>::walk_from);
      const size_t top = top_bit(e, bits);
      if (k != nullptr && top > 0) {
        walk_on_lanes(*k, out, x, xn, e, top, work);
        return;
      }
      to_form(form, x, xn);
      // The walk may end by a product with x itself, which leaves the form in the same step.
      if (power_walk(out, form, e, bits, xn <= n_ ? x : nullptr, xn, work + n_)) return;
    }
    from_form(out, out);
  }

  // out = a - m where a (n limbs, below 2m) is at least m, by mask.
  void reduce_once(L* out, const L* a) const {
    sub_masked_n(out, a, m_, static_cast<L>(~lt_n(a, m_, n_)), n_);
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
      p.u = a.take<L>(division_limbs_most(n, longest > 1 ? longest : 1));
    }
    return p;
  }

  // Limbs of a value of xn limbs placed `shift` bits up, with two zero limbs above so that the
  // division's top limbs start below the divisor; a lane kernel's shift is at most four limbs
  // past n.
  static size_t division_limbs(size_t xn, size_t shift) { return xn + (shift + limb_bits<L> - 1) / limb_bits<L> + 2; }
  static size_t division_limbs_most(size_t n, size_t xn) { return division_limbs(xn, (n + 4) * limb_bits<L>); }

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
    const L v = reciprocal_secret(d[n - 1]);
    for (size_t i = 0; i < n; ++i) mul_base_mod(u, u, d, v, n, t);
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
  // When m's own top bit is set (every key of a multiple of 64 bits), R mod m is R - m, which is
  // then below m: no division.
  void set_up_variable() {
    significant_ = bn_limbs::trimmed_length(m_, n_);
    shift_ = bn_limbs::leading_zeros(m_[significant_ - 1]);
    copy_n(p_.normal, m_, significant_);
    if (shift_ > 0) bn_limbs::lshift(p_.normal, p_.normal, significant_, shift_);
    if (significant_ < n_ || shift_ > 0) {
      to_form_by_division(p_.one, p_.unit, 1);
      return;
    }
    zero_n(p_.one, n_);
    sub_n(p_.one, p_.one, m_, n_);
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

  // x 2^shift mod m by one division (x B^n, the form, by default), with no R^2 to make first
  // (which would cost a division of the same length).
  void to_form_by_division(L* out, const L* x, size_t xn, size_t shift = 0) const {
    const size_t n = n_;
    if (shift == 0) shift = n * limb_bits<L>;
    const size_t nu = division_limbs(xn, shift);
    L* u = p_.u;
    zero_n(u, nu);
    copy_n(u + shift / limb_bits<L>, x, xn);
    if (shift % limb_bits<L> != 0) bn_limbs::lshift(u, u, nu, static_cast<int>(shift % limb_bits<L>));
    if (shift_ > 0) bn_limbs::lshift(u, u, nu, shift_);
    // The remainder is left in the low limbs, the limbs above cleared.
    bn_limbs::divrem<L>(nullptr, u, nu, p_.normal, significant_, ks_.submul_1);
    if (shift_ > 0) bn_limbs::rshift(u, u, significant_, shift_);
    copy_n(out, u, n);
  }

  // The sliding window on a lane kernel: the base enters the kernel's form by one division
  // (x 2^(52 L) mod m), and the last product takes x itself where it can. e's top set bit is bit
  // top - 1 (top > 0).
  void walk_on_lanes(const bn_kernels::lane_kernel<L>& k, L* out, const L* x, size_t xn, const L* e, size_t top,
                     L* work) const {
    const size_t n = n_;
    const int w = walk_window(top);
    const size_t entries = size_t(1) << (w - 1);
    bn_limbs::arena a(work);
    const lane_pieces<L> p = take_lanes(a, k, n, 1, entries);
    clear_lanes(p, k, n, 1, entries);
    const L* moduli[1] = {m_};
    const L* none[1] = {nullptr};
    k.prepare(p.constants, moduli, none, 1, n);
    const lane_engine<L, 1> engine(k, n, p.constants);
    // R' = 2^(52 L) = 2^(64 n + t / 2).
    to_form_by_division(p.entry[0], x, xn, n * limb_bits<L> + k.entry_shift(n) / 2);
    k.to_lanes(p.table, p.entry[0], n);
    if (xn <= n) {
      copy_n(p.entry[0], x, xn);
      zero_n(p.entry[0] + xn, n - xn);
      k.to_lanes(p.spare, p.entry[0], n);
    }
    if (!sliding_window(engine, p.acc, p.table, e, top, w, xn <= n ? p.spare : nullptr, p.table, p.acc))
      engine.mul(p.acc, p.acc, p.constants + 2 * k.lanes(n));
    k.clear();
    k.from_lanes(out, p.acc, n);
    reduce_once(out, out);
  }

  static size_t top_bit(const L* e, size_t bits) {
    size_t top = bits;
    while (top > 0 && bit_of(e, top - 1) == 0) --top;
    return top;
  }

  // ---- The fixed window ----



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

  // The engine of the fixed window for this modulus alone.
  struct single {
    static constexpr size_t halves = 1;
    const modulus& mod;
    size_t width() const { return mod.n_; }
    void mul(L* r, const L* a, const L* b) const { mod.mul(r, a, b); }
    void sqr(L* r, const L* a) const { mod.sqr(r, a); }
    void sqr_times(L* r, const L* a, size_t times) const {
      for (size_t t = 0; t < times; ++t) mod.sqr(r, t == 0 ? a : r);
    }
    void pick(L* out, const L* table, size_t entries, const L* index) const {
      bn_ct::pick(out, table, mod.n_, entries, index[0]);
    }
  };

  void power_fixed(L* out, const L* base, const L* e, size_t bits, L* work) const {
    bn_limbs::arena a(work);
    const fixed_pieces p = take_fixed(a, n_, bits);
    copy_n(p.table, p_.one, n_);
    copy_n(p.table + n_, base, n_);
    const L* exponents[1] = {e};
    fixed_window(single{*this}, out, exponents, bits, window(bits), p.table, p.picked);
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

  bool power_walk(L* out, const L* base, const L* e, size_t bits, const L* plain, size_t plain_n, L* work) const {
    const size_t n = n_;
    const size_t top = top_bit(e, bits);
    if (top == 0) {
      copy_n(out, p_.one, n);
      return false;
    }
    bn_limbs::arena a(work);
    const walk_pieces p = take_walk(a, n, bits);
    if (plain != nullptr) {
      copy_n(p.plain, plain, plain_n);
      zero_n(p.plain + plain_n, n - plain_n);
    }
    return sliding_window(single{*this}, out, base, e, top, walk_window(top), plain != nullptr ? p.plain : nullptr,
                          p.table, p.acc);
  }

  const bn_kernels::set<L>& ks_;
  const L* m_;
  size_t n_;
  L m_inverse_;  // -m^-1 mod B
  flow flow_;
  size_t significant_ = 0;
  int shift_ = 0;
  pieces p_{};
};

// ---- Powers on a lane kernel, and two moduli side by side ---------------------------------------

// out[h] = bases[h]^e[h] for H moduli (constant flow, the same n limbs and kernel set, whose lane
// kernel serves n) side by side on the lane kernel, for bases in our form and exponents of `bits`
// bits: left in our form (leave_form) or as the reduced values. work holds
// lanes_scratch(k, n, H, 2^lane_window(bits)) limbs. Each out may be its base.
template <typename L, size_t H>
void fixed_on_lanes(const modulus<L>* const* mods, L* const* outs, const L* const* bases, const L* const* e,
                    size_t bits, bool leave_form, L* work) {
  const size_t n = mods[0]->size();
  const bn_kernels::lane_kernel<L>& k = *mods[0]->kernels().lane;
  const int w = modulus<L>::lane_window(bits);
  const size_t entries = size_t(1) << w;
  bn_limbs::arena storage(work);
  const lane_pieces<L> p = take_lanes(storage, k, n, H, entries);
  clear_lanes(p, k, n, H, entries);
  const size_t lanes = k.lanes(n), width = H * lanes;
  // The kernel's form has another factor: a value enters it from ours by a product with c, the
  // form of 2^t in ours.
  const size_t t = k.entry_shift(n);
  constexpr size_t most = 512 / limb_bits<L>;
  L two_to_t[most] = {};
  assert(t / limb_bits<L> < most && t / limb_bits<L> < n);
  two_to_t[t / limb_bits<L>] = L(1) << (t % limb_bits<L>);
  const L* moduli[H];
  for (size_t h = 0; h < H; ++h) {
    mods[h]->to_form(p.entry[h], two_to_t, t / limb_bits<L> + 1);
    moduli[h] = mods[h]->value();
  }
  k.prepare(p.constants, moduli, p.entry, H, n);
  const L* c = p.constants + width;  // the c, after the moduli; then 1
  const L* one = c + width;
  const lane_engine<L, H> engine(k, n, p.constants);
  // Entries 0 and 1: the forms of 1 and of the bases, carried into the kernel's.
  for (size_t h = 0; h < H; ++h) {
    k.to_lanes(p.table + h * lanes, mods[h]->one(), n);
    k.to_lanes(p.table + width + h * lanes, bases[h], n);
  }
  engine.mul(p.table, p.table, c);
  engine.mul(p.table + width, p.table + width, c);
  fixed_window(engine, p.acc, e, bits, w, p.table, p.spare);
  // Out by a product with 1, or back into our form by one with R mod m (x R' (R mod m) / R').
  if (leave_form) {
    for (size_t h = 0; h < H; ++h) k.to_lanes(p.spare + h * lanes, mods[h]->one(), n);
    engine.mul(p.acc, p.acc, p.spare);
  } else {
    engine.mul(p.acc, p.acc, one);
  }
  k.clear();
  // Each result is below 2m (at most m out of the form): one subtraction by mask.
  for (size_t h = 0; h < H; ++h) {
    k.from_lanes(outs[h], p.acc + h * lanes, n);
    mods[h]->reduce_once(outs[h], outs[h]);
  }
}

// Whether power_pair runs two moduli of n limbs side by side on a kernel set's lane kernel.
template <typename L>
inline bool pair_on_vectors(const bn_kernels::set<L>& ks, size_t n) {
  return ks.lane != nullptr && ks.lane->serves(n) && n >= ks.lane->pair_from;
}

// Limbs of working storage power_pair takes for two moduli of n limbs on the kernel set ks.
template <typename L>
uint64_t power_pair_scratch(const bn_kernels::set<L>& ks, size_t n) {
  uint64_t limbs = modulus<L>::power_scratch(n, n * limb_bits<L>);
  if (pair_on_vectors(ks, n)) {
    const uint64_t pair = lanes_scratch(*ks.lane, n, 2, size_t(1) << modulus<L>::lane_window(n * limb_bits<L>));
    if (pair > limbs) limbs = pair;
  }
  return limbs;
}

// out_a = base_a^e_a mod a and out_b = base_b^e_b mod b, fully reduced and out of the form, for
// the forms base_a and base_b and exponents of n limbs (every bit counts), both moduli constant
// flow, of the same n limbs and on the same kernel set: the CRT halves of RSA's private
// operation. On the set's lane kernel (pair_on_vectors) the two run side by side; otherwise one
// after the other. work holds power_pair_scratch(ks, n) limbs. Each out may be its base.
template <typename L>
void power_pair(const modulus<L>& a, L* out_a, const L* base_a, const L* e_a, const modulus<L>& b, L* out_b,
                const L* base_b, const L* e_b, L* work) {
  const size_t n = a.size();
  const size_t bits = n * limb_bits<L>;
  if (!pair_on_vectors(a.kernels(), n)) {
    a.power(out_a, base_a, e_a, bits, work);
    a.from_form(out_a, out_a);
    b.power(out_b, base_b, e_b, bits, work);
    b.from_form(out_b, out_b);
    return;
  }
  const modulus<L>* mods[2] = {&a, &b};
  L* outs[2] = {out_a, out_b};
  const L* bases[2] = {base_a, base_b};
  const L* exponents[2] = {e_a, e_b};
  fixed_on_lanes<L, 2>(mods, outs, bases, exponents, bits, false, work);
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
