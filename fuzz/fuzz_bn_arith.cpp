// The number arithmetic against GMP and against itself: addition and subtraction, products and
// division on every limb path, modular powers on every way through the engine (every limb path,
// constant time or not, odd, even and no modulus, moduli of up to 255 words: every length the
// IFMA kernels serve), inverses and the extended Euclidean algorithm, shifts, and the Montgomery
// constants and bn_mont_exp on every path.
//
// The flags byte's bits 0-1 pick the limb path: the automatic one, portable, wide, or the BMI2
// and ADX kernels with the AVX-512 IFMA path beside them (where the processor has it), the two
// results compared.
//
// Input: a selector byte, a flags byte, then the operands. An operand is a header byte (bit 0
// the sign, bits 1-2 the shape) and a count byte c, then:
//   shape 0: c bytes, most significant first;
//   shape 1: c words of all ones with the next 4 bytes XORed into word (next byte) % c;
//   shape 2: a top word of 1 or 2^31 (next byte odd) over c - 1 words of zeros, the next 4 bytes
//            in the lowest word;
//   shape 3: c words repeating the next 4 bytes.
// Shapes 1 to 3 reach the long operands (Karatsuba, long division) and the long runs of equal
// bits that fixed-size bytes rarely give.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"

namespace {

using bn_internal::limb_path;
using fuzz::Bn;
using fuzz::show;

struct Operand {
  std::vector<uint32_t> words;  // least significant first, maybe with zero words on top
  int sign = 0;
};

Operand read_operand(fuzz::Input& in) {
  const uint8_t header = in.byte();
  const size_t count = in.byte();
  Operand op;
  op.sign = header & 1;
  switch ((header >> 1) & 3) {
    case 0: {
      const fuzz::Bytes bytes = in.bytes(count);
      op.words.assign((bytes.size() + 3) / 4, 0);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t from_bottom = bytes.size() - 1 - i;
        op.words[from_bottom / 4] |= uint32_t{bytes[i]} << (8 * (from_bottom % 4));
      }
      break;
    }
    case 1: {
      op.words.assign(count, 0xFFFFFFFFu);
      const size_t at = in.byte();
      const uint32_t x = in.u32();
      if (count > 0) op.words[at % count] ^= x;
      break;
    }
    case 2: {
      const uint32_t top = in.byte() % 2 == 1 ? 0x80000000u : 1;
      const uint32_t low = in.u32();
      op.words.assign(count, 0);
      if (count > 0) op.words[count - 1] = top;
      if (count > 1) op.words[0] = low;
      break;
    }
    default:
      op.words.assign(count, in.u32());
      break;
  }
  return op;
}

bignum* record(const Operand& op, int32_t room = 0) { return fuzz::record_of_words(op.words, op.sign, room); }

// The paths the flags pick; the IFMA path is run beside the BMI2 and ADX one, so that inputs of
// every path before it still pick theirs.
std::vector<limb_path> paths_of(uint8_t flags) {
  switch (flags & 3) {
    case 1:
      return {limb_path::portable};
    case 2:
      return {limb_path::wide};
    case 3:
      // wide where the processor lacks the kernels
      if (bn_ifma::available()) return {limb_path::adx, limb_path::ifma};
      return {limb_path::adx};
    default:
      return {limb_path::automatic};
  }
}

std::string name_of(limb_path p) {
  switch (p) {
    case limb_path::portable:
      return "portable";
    case limb_path::wide:
      return "wide";
    case limb_path::adx:
      return "adx";
    case limb_path::ifma:
      return "ifma";
    default:
      return "automatic";
  }
}

std::string operands(std::initializer_list<const bignum*> list) {
  std::string s;
  for (const bignum* a : list) s += "  " + show(a) + "\n";
  return s;
}

void check_result(const bignum* got, const char* what, const std::function<std::string()>& context) {
  FUZZ_CHECK(got != nullptr && fuzz::normalised(got), std::string(what) + " gave " + show(got) + "\n" + context());
}

// a + b and a - b, in a new record and in a slot holding either operand; the magnitude forms.
void check_add(fuzz::Input& in, uint8_t flags) {
  const Operand oa = read_operand(in), ob = read_operand(in);
  Bn a(record(oa)), b(record(ob));
  const auto context = [&] { return operands({a.get(), b.get()}); };
  const int32_t room = 1 + (a.get()->length > b.get()->length ? a.get()->length : b.get()->length);
  const int sign = (flags >> 2) & 1;
  for (int op = 0; op < 4; ++op) {
    Bn fresh;
    auto run = [&](const bignum* x, const bignum* y, bignum** slot) {
      switch (op) {
        case 0:
          return bn_add(x, y, slot);
        case 1:
          return bn_sub(x, y, slot);
        case 2:
          return bn_add_magnitudes(sign, x, y, slot);
        default:
          return bn_sub_magnitudes(sign, x, y, slot);
      }
    };
    check_result(run(a.get(), b.get(), fresh.slot()), "a new record", context);
    // The slot holding a, then b, with room for the result.
    Bn in_a(record(oa, room)), in_b(record(ob, room));
    bignum* at_a = in_a.get();
    FUZZ_CHECK(
        run(in_a.get(), b.get(), in_a.slot()) == at_a && fuzz::normalised(at_a) && bn_cmp(at_a, fresh.get()) == 0,
        "op " + std::to_string(op) + " into a: " + show(at_a) + "\n" + context());
    bignum* at_b = in_b.get();
    FUZZ_CHECK(
        run(a.get(), in_b.get(), in_b.slot()) == at_b && fuzz::normalised(at_b) && bn_cmp(at_b, fresh.get()) == 0,
        "op " + std::to_string(op) + " into b: " + show(at_b) + "\n" + context());
#ifdef TZ_HAVE_GMP
    fuzz::Mpz x(a.get()), y(b.get()), want;
    if (op >= 2) {
      mpz_abs(x, x);
      mpz_abs(y, y);
    }
    if (op % 2 == 0)
      mpz_add(want, x, y);
    else
      mpz_sub(want, x, y);
    if (op >= 2) {
      mpz_abs(want, want);
      const bool below = op == 3 && mpz_cmp(x, y) < 0;
      if ((sign == 1) != below) mpz_neg(want, want);
    }
    FUZZ_CHECK(fuzz::equals(fresh.get(), want),
               "op " + std::to_string(op) + "\n" + context() + fuzz::got_want(fresh.get(), want));
#endif
  }
}

// a x b (or a squared) on the paths chosen, against the portable path and GMP.
void check_mul(fuzz::Input& in, uint8_t flags) {
  const Operand oa = read_operand(in), ob = read_operand(in);
  Bn a(record(oa)), b(record(ob));
  const bignum* second = (flags & 4) != 0 ? a.get() : b.get();
  const auto context = [&] { return operands({a.get(), second}); };
  Bn portable;
  check_result(bn_internal::mul(a.get(), second, portable.slot(), limb_path::portable), "portable mul", context);
#ifdef TZ_HAVE_GMP
  fuzz::Mpz x(a.get()), y(second), want;
  mpz_mul(want, x, y);
#endif
  for (limb_path path : paths_of(flags)) {
    Bn got;
    check_result(bn_internal::mul(a.get(), second, got.slot(), path), "mul", context);
    FUZZ_CHECK(bn_cmp(got.get(), portable.get()) == 0, "paths differ: " + name_of(path) + " " + show(got.get()) +
                                                           " / portable " + show(portable.get()) + "\n" + context());
#ifdef TZ_HAVE_GMP
    FUZZ_CHECK(fuzz::equals(got.get(), want), name_of(path) + "\n" + context() + fuzz::got_want(got.get(), want));
#endif
  }
}

// Truncated division on a path: both results, each alone, and a zero divisor.
void check_div_on(const bignum* a, const bignum* b, limb_path path) {
  const auto context = [&] { return name_of(path) + "\n" + operands({a, b}); };
  Bn q, r;
  fuzz::clear_errors();
  bignum* got = bn_internal::div(a, b, q.slot(), r.slot(), path);
  if (b->length == 0) {
    FUZZ_CHECK(got == nullptr && fuzz::only_error() == CRYPTO_ERR_DIVISION_BY_ZERO, "division by zero" + context());
    return;
  }
  FUZZ_CHECK(got == r.get(), "the remainder record is not returned\n" + context());
  check_result(q.get(), "quotient", context);
  check_result(r.get(), "remainder", context);
  // q b + r = a, |r| < |b|, r zero or of a's sign.
  Bn product, sum;
  check_result(bn_mul(q.get(), b, product.slot()), "q b", context);
  check_result(bn_add(product.get(), r.get(), sum.slot()), "q b + r", context);
  FUZZ_CHECK(bn_cmp(sum.get(), a) == 0 && bn_cmp_magnitude(r.get(), b) < 0 &&
                 (r.get()->length == 0 || r.get()->sign == a->sign),
             "q " + show(q.get()) + " r " + show(r.get()) + "\n" + context());
  Bn q_only, r_only;
  FUZZ_CHECK(bn_internal::div(a, b, q_only.slot(), nullptr, path) == q_only.get() && bn_cmp(q_only.get(), q.get()) == 0,
             "quotient alone " + show(q_only.get()) + "\n" + context());
  FUZZ_CHECK(bn_internal::div(a, b, nullptr, r_only.slot(), path) == r_only.get() && bn_cmp(r_only.get(), r.get()) == 0,
             "remainder alone " + show(r_only.get()) + "\n" + context());
#ifdef TZ_HAVE_GMP
  fuzz::Mpz x(a), y(b), wq, wr;
  mpz_tdiv_qr(wq, wr, x, y);
  FUZZ_CHECK(fuzz::equals(q.get(), wq), "quotient\n" + context() + fuzz::got_want(q.get(), wq));
  FUZZ_CHECK(fuzz::equals(r.get(), wr), "remainder\n" + context() + fuzz::got_want(r.get(), wr));
#endif
}

void check_div(fuzz::Input& in, uint8_t flags) {
  const Operand oa = read_operand(in), ob = read_operand(in);
  Bn a(record(oa)), b(record(ob));
  for (limb_path path : paths_of(flags)) check_div_on(a.get(), b.get(), path);
}

// Keeps the powers cheap: at most `most` words.
void cap(Operand& op, size_t most) {
  if (op.words.size() > most) op.words.resize(most);
}

size_t significant_words(const Operand& op) {
  size_t n = op.words.size();
  while (n > 0 && op.words[n - 1] == 0) --n;
  return n;
}

// A modular power's work is about the exponent's length times the square of the modulus's, and
// random counts put both at their caps: such powers took four fifths of this target's time. The
// exponent is cut to keep that product within a 768-bit exponent's over a modulus of 8 words, so
// every window width is still reached (moduli up to 8 words) and every modulus length (with a
// shorter exponent, of at least two words).
void cap_exponent(Operand& exponent, const Operand& modulus, size_t most) {
  const size_t m = significant_words(modulus);
  const size_t budget = 24 * 8 * 8;
  cap(exponent, m == 0 ? most : std::min(most, std::max<size_t>(2, budget / (m * m))));
}

// base^exponent on the ways the flags choose, against GMP, or without GMP the portable
// variable-time way.
// Flags: bits 0-1 the limb paths, bit 2 constant time, bits 3-4 the modulus (0 none, 1 as read,
// 2 made odd, 3 made even), bit 5 the slot holding the base, bit 6 the exponent.
void check_power(fuzz::Input& in, uint8_t flags) {
  Operand ob = read_operand(in), oe = read_operand(in), om = read_operand(in);
  // Exponents of up to 768 bits reach every window width; moduli and bases of up to 255 words
  // (all a count byte gives), every length the kernels serve.
  cap(oe, 24);
  const int modulus_form = (flags >> 3) & 3;
  if (modulus_form == 2 || modulus_form == 3) {
    if (om.words.empty()) om.words.push_back(0);
    if (modulus_form == 2)
      om.words[0] |= 1;
    else
      om.words[0] &= ~1u;
  }
  if (modulus_form != 0) cap_exponent(oe, om, 24);
  Bn base(record(ob)), exponent(record(oe)), modulus(record(om));
  // A zero modulus is the caller's fault: take it as none.
  const bignum* m = modulus_form != 0 && modulus.get()->length > 0 ? modulus.get() : nullptr;
  const bool constant_time = (flags & 4) != 0;
  const std::vector<limb_path> paths = paths_of(flags);
  const auto context = [&] {
    return "path " + std::to_string(flags & 3) + (constant_time ? " constant time\n" : "\n") +
           operands({base.get(), exponent.get(), m});
  };

  if (m == nullptr && exponent.get()->sign == 0) {
    // Refused before anything is sized when the power could reach 2^29 bits; large powers that
    // are allowed are passed over, being slow.
    const bignum* b = base.get();
    const bignum* e = exponent.get();
    const bool base_magnitude_one = b->length == 1 && b->words[0] == 1;
    const bool trivial = b->length == 0 || (base_magnitude_one && b->sign == 0) || e->length == 0 ||
                         (e->length == 1 && e->words[0] == 1);
    const uint64_t bound = trivial || base_magnitude_one ? 1
                           : e->length > 1               ? uint64_t(1) << 40
                                                         : static_cast<uint64_t>(bn_bit_length(b)) * e->words[0];
    if (bound >= (uint64_t(1) << 29)) {
      fuzz::clear_errors();
      FUZZ_CHECK(bn_internal::mod_exp(b, e, nullptr, constant_time, paths[0], nullptr) == nullptr &&
                     fuzz::only_error() == CRYPTO_ERR_POWER_TOO_LARGE,
                 "a power too large was not refused\n" + context());
      return;
    }
    if (bound > (uint64_t(1) << 16)) return;
  }

#ifdef TZ_HAVE_GMP
  fuzz::Mpz want;
  if (exponent.get()->sign == 0) {
    fuzz::Mpz x(base.get()), e(exponent.get());
    if (m != nullptr) {
      fuzz::Mpz n(m);
      fuzz::expected_power(want, x, e, n);
    } else {
      fuzz::expected_power(want, x, e, nullptr);
    }
  }
#endif
  for (limb_path path : paths) {
    Bn got;
    const bool in_base = (flags & 0x20) != 0, in_exponent = (flags & 0x40) != 0 && !in_base;
    Bn base_copy(record(ob)), exponent_copy(record(oe));
    bignum** slot = in_base ? base_copy.slot() : in_exponent ? exponent_copy.slot() : got.slot();
    fuzz::clear_errors();
    const bignum* operand_base = in_base ? base_copy.get() : base.get();
    const bignum* operand_exponent = in_exponent ? exponent_copy.get() : exponent.get();
    bignum* result = bn_internal::mod_exp(operand_base, operand_exponent, m, constant_time, path, slot);
    const auto on_path = [&] { return name_of(path) + ", " + context(); };
    if (exponent.get()->sign == 1) {
      FUZZ_CHECK(result == nullptr && fuzz::only_error() == CRYPTO_ERR_NEGATIVE_EXPONENT,
                 "negative exponent\n" + on_path());
      continue;
    }
    check_result(result, "mod_exp", on_path);
    FUZZ_CHECK(result == *slot, "the result is not in the slot\n" + on_path());
#ifndef TZ_HAVE_GMP
    // Without GMP the portable variable-time way is the reference. With GMP, GMP is, and that way
    // meets it whenever the flags choose it: running it on every input doubled the work.
    Bn reference;
    check_result(bn_internal::mod_exp(base.get(), exponent.get(), m, false, limb_path::portable, reference.slot()),
                 "portable mod_exp", on_path);
    FUZZ_CHECK(bn_cmp(result, reference.get()) == 0,
               "ways differ: " + show(result) + " / portable " + show(reference.get()) + "\n" + on_path());
#else
    FUZZ_CHECK(fuzz::equals(result, want), on_path() + fuzz::got_want(result, want));
#endif
  }
}

// bn_mod_inverse and bn_gcd_ext by their defining relations, and GMP.
void check_euclid(fuzz::Input& in, uint8_t flags) {
  Operand oa = read_operand(in), om = read_operand(in);
  cap(oa, 64);
  cap(om, 64);
  Bn a(record(oa)), m(record(om));
  const auto context = [&] { return operands({a.get(), m.get()}); };
  if ((flags & 4) == 0) {
    Bn x, by, g;
    FUZZ_CHECK(bn_gcd_ext(a.get(), m.get(), x.slot(), by.slot(), g.slot()) == 0, "bn_gcd_ext failed\n" + context());
    check_result(x.get(), "x", context);
    check_result(by.get(), "by", context);
    check_result(g.get(), "g", context);
    // g = a x0 + by, and b divides by.
    Bn ax, sum;
    check_result(bn_mul(a.get(), x.get(), ax.slot()), "a x", context);
    check_result(bn_add(ax.get(), by.get(), sum.slot()), "a x + by", context);
    FUZZ_CHECK(bn_cmp(sum.get(), g.get()) == 0,
               "g " + show(g.get()) + " x " + show(x.get()) + " by " + show(by.get()) + "\n" + context());
    if (m.get()->length > 0) {
      Bn rest;
      check_result(bn_div(by.get(), m.get(), nullptr, rest.slot()), "by mod b", context);
      FUZZ_CHECK(rest.get()->length == 0, "b does not divide by " + show(by.get()) + "\n" + context());
    }
#ifdef TZ_HAVE_GMP
    fuzz::Mpz x0(a.get()), y0(m.get()), want, magnitude(g.get());
    mpz_gcd(want, x0, y0);
    mpz_abs(magnitude, magnitude);
    FUZZ_CHECK(mpz_cmp(magnitude, want) == 0, "gcd\n" + context() + fuzz::got_want(g.get(), want));
#endif
    return;
  }
  if (m.get()->length == 0) return;
  Bn inverse;
  fuzz::clear_errors();
  bignum* got = bn_mod_inverse(a.get(), m.get(), inverse.slot());
  Bn g(bn_gcd(a.get(), m.get(), nullptr));
  check_result(g.get(), "bn_gcd", context);
  const bool unit = g.get()->length == 1 && g.get()->words[0] == 1 && g.get()->sign == 0;
  if (!unit) {
    FUZZ_CHECK(got == nullptr && fuzz::only_error() == CRYPTO_ERR_NO_INVERSE,
               "an inverse " + show(got) + " with gcd " + show(g.get()) + "\n" + context());
    return;
  }
  check_result(got, "bn_mod_inverse", context);
  // a x - 1 is a multiple of m; for a positive m, 0 <= x < m.
  Bn ax, one(bn_from_text("1", 10, nullptr)), diff, rest;
  check_result(bn_mul(a.get(), got, ax.slot()), "a x", context);
  check_result(bn_sub(ax.get(), one.get(), diff.slot()), "a x - 1", context);
  check_result(bn_div(diff.get(), m.get(), nullptr, rest.slot()), "(a x - 1) mod m", context);
  FUZZ_CHECK(rest.get()->length == 0, "not an inverse: " + show(got) + "\n" + context());
  if (m.get()->sign == 0)
    FUZZ_CHECK(got->sign == 0 && bn_cmp(got, m.get()) < 0, "out of range: " + show(got) + "\n" + context());
}

// Shifts by up to 2047 bits, in a new record and in the operand's own record.
void check_shift(fuzz::Input& in, uint8_t flags) {
  const Operand oa = read_operand(in);
  const uint32_t k = in.u16() % 2048;
  Bn a(record(oa));
  const auto context = [&] { return "k " + std::to_string(k) + "\n" + operands({a.get()}); };
  const bool left = (flags & 4) != 0;
  Bn fresh;
  bignum* got = left ? bn_shift_left(a.get(), k, fresh.slot()) : bn_shift_right(a.get(), k, fresh.slot());
  check_result(got, left ? "shift left" : "shift right", context);
  Bn own(record(oa, a.get()->length + static_cast<int32_t>(k / 32) + 1));
  bignum* at = own.get();
  bignum* again = left ? bn_shift_left(own.get(), k, own.slot()) : bn_shift_right(own.get(), k, own.slot());
  FUZZ_CHECK(again == at && fuzz::normalised(at) && bn_cmp(at, got) == 0, "in place " + show(again) + "\n" + context());
#ifdef TZ_HAVE_GMP
  fuzz::Mpz x(a.get()), want;
  if (left)
    mpz_mul_2exp(want, x, k);
  else
    mpz_tdiv_q_2exp(want, x, k);
  FUZZ_CHECK(fuzz::equals(got, want), context() + fuzz::got_want(got, want));
#endif
}

// bn_mont_setup's constants, and bn_mont_exp on the paths the flags choose (the automatic one the
// public routine), for a positive odd n of up to 255 words.
void check_montgomery(fuzz::Input& in, uint8_t flags) {
  Operand ob = read_operand(in), oe = read_operand(in), on = read_operand(in);
  if (on.words.empty()) on.words.push_back(0);
  on.words[0] |= 1;
  cap_exponent(oe, on, 8);
  on.sign = 0;
  Bn n(record(on));
  cap(ob, static_cast<size_t>(n.get()->length));
  Bn base(record(ob)), exponent(record(oe));
  const auto context = [&] { return operands({base.get(), exponent.get(), n.get()}); };
  Bn ninv, r, r2;
  FUZZ_CHECK(bn_mont_setup(n.get(), ninv.slot(), r.slot(), r2.slot()) == 0, "bn_mont_setup failed\n" + context());
  check_result(ninv.get(), "ninv", context);
  check_result(r.get(), "r", context);
  check_result(r2.get(), "r2", context);
  const std::vector<limb_path> paths = paths_of(flags);
  Bn results[2];  // as many as paths_of gives at most
  for (size_t i = 0; i < paths.size(); ++i) {
    const limb_path path = paths[i];
    bignum** slot = results[i].slot();
    check_result(path == limb_path::automatic
                     ? bn_mont_exp(ninv.get(), r.get(), r2.get(), base.get(), exponent.get(), n.get(), slot)
                     : bn_internal::mont_exp(base.get(), exponent.get(), n.get(), path, slot),
                 "bn_mont_exp", [&] { return name_of(path) + "\n" + context(); });
  }
#ifdef TZ_HAVE_GMP
  fuzz::Mpz modulus(n.get()), want, two32;
  mpz_ui_pow_ui(two32, 2, 32);
  mpz_invert(want, modulus, two32);
  FUZZ_CHECK(fuzz::equals(ninv.get(), want), "ninv\n" + context() + fuzz::got_want(ninv.get(), want));
  mpz_ui_pow_ui(want, 2, 32 * static_cast<unsigned long>(n.get()->length));
  mpz_mod(want, want, modulus);
  FUZZ_CHECK(fuzz::equals(r.get(), want), "r\n" + context() + fuzz::got_want(r.get(), want));
  mpz_ui_pow_ui(want, 2, 64 * static_cast<unsigned long>(n.get()->length));
  mpz_mod(want, want, modulus);
  FUZZ_CHECK(fuzz::equals(r2.get(), want), "r2\n" + context() + fuzz::got_want(r2.get(), want));
  fuzz::Mpz x(base.get()), e(exponent.get());
  mpz_abs(x, x);
  mpz_abs(e, e);
  mpz_powm(want, x, e, modulus);
  for (size_t i = 0; i < paths.size(); ++i)
    FUZZ_CHECK(fuzz::equals(results[i].get(), want),
               "bn_mont_exp, " + name_of(paths[i]) + "\n" + context() + fuzz::got_want(results[i].get(), want));
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t selector = in.byte();
  const uint8_t flags = in.byte();
  switch (selector % 7) {
    case 0:
      check_add(in, flags);
      break;
    case 1:
      check_mul(in, flags);
      break;
    case 2:
      check_div(in, flags);
      break;
    case 3:
      check_power(in, flags);
      break;
    case 4:
      check_euclid(in, flags);
      break;
    case 5:
      check_shift(in, flags);
      break;
    default:
      check_montgomery(in, flags);
      break;
  }
  return 0;
}
