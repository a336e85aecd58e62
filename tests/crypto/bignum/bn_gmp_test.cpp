// The bignum routines against GMP on random signed operands of 0 to 70 words, shaped to reach
// the carries, borrows and quotient corrections that uniform random words seldom do, and a few
// operands of hundreds of words. Every result is checked for normalisation too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "crypto/bignum/bignum.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_gmp_support.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

#ifdef TZ_HAVE_GMP

using bn_test::Bn;
using bn_test::equals;
using bn_test::hex_of;
using bn_test::limb_paths;
using bn_test::Path;
using bn_test::random_length;
using bn_test::show;
using bn_test::value_of;
using test_data::Bytes;

// A signed operand of exactly `length` words.
Bn random_operand(std::mt19937_64& rng, int length) {
  return bn_test::from_words(int(rng() & 1), bn_test::random_magnitude(rng, length));
}

void check_add_sub(const bignum* a, const bignum* b, const mpz_class& A, const mpz_class& B) {
  const mpz_class sum = A + B, difference = A - B;
  Bn s(bn_add(a, b, nullptr)), d(bn_sub(a, b, nullptr));
  EXPECT_TRUE(equals(s.get(), sum)) << "a + b";
  EXPECT_TRUE(equals(d.get(), difference)) << "a - b";
  // In place: the slot holds a copy of a, then of b, with room for the longer length plus one.
  const int32_t room = std::max(a->length, b->length) + 1;
  Bn a_in(bn_reserve(nullptr, room)), b_in(bn_reserve(nullptr, room));
  bn_copy_with_sign(a->sign, a, a_in.slot());
  bn_copy_with_sign(b->sign, b, b_in.slot());
  EXPECT_TRUE(equals(bn_add(a_in.get(), b, a_in.slot()), sum)) << "a += b";
  EXPECT_TRUE(equals(bn_sub(a, b_in.get(), b_in.slot()), difference)) << "b = a - b";
}

void check_mul(const bignum* a, const bignum* b, const mpz_class& A, const mpz_class& B, const Path& p) {
  const mpz_class product = A * B, square = A * A;
  Bn ab(bn_test::mul(p, a, b, nullptr)), aa(bn_test::mul(p, a, a, nullptr));
  EXPECT_TRUE(equals(ab.get(), product)) << "a x b, " << p.name;
  EXPECT_TRUE(equals(aa.get(), square)) << "a x a, " << p.name;
}

// Truncated division in the three ways of asking, against GMP's truncating division; and the
// defining property, read from the results themselves.
void check_div(const bignum* a, const bignum* b, const mpz_class& A, const mpz_class& B, const Path& p) {
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
  Bn both_q, both_r, only_q, only_r;
  const bignum* returned[] = {bn_test::div(p, a, b, both_q.slot(), both_r.slot()),
                              bn_test::div(p, a, b, only_q.slot(), nullptr),
                              bn_test::div(p, a, b, nullptr, only_r.slot())};
  EXPECT_EQ(returned[0], both_r.get()) << "the record returned for both, " << p.name;
  EXPECT_EQ(returned[1], only_q.get()) << "the record returned for the quotient, " << p.name;
  EXPECT_EQ(returned[2], only_r.get()) << "the record returned for the remainder, " << p.name;
  EXPECT_TRUE(equals(both_q.get(), q)) << "quotient, " << p.name;
  EXPECT_TRUE(equals(both_r.get(), r)) << "remainder, " << p.name;
  EXPECT_TRUE(equals(only_q.get(), q)) << "quotient alone, " << p.name;
  EXPECT_TRUE(equals(only_r.get(), r)) << "remainder alone, " << p.name;
  if (both_q.get() == nullptr || both_r.get() == nullptr) return;
  const mpz_class got_q = value_of(both_q.get()), got_r = value_of(both_r.get());
  const mpz_class back = got_q * B + got_r;
  EXPECT_EQ(cmp(back, A), 0) << "q x b + r is not a, " << p.name;
  EXPECT_TRUE(sgn(got_r) == 0 || sgn(got_r) == sgn(A)) << "the remainder's sign, " << p.name;
  EXPECT_LT(mpz_cmpabs(got_r.get_mpz_t(), B.get_mpz_t()), 0) << "|r| is not below |b|, " << p.name;
}

// bn_div_long on working copies: x keeps a's sign, y is |b|; afterwards x holds |a| mod |b| with
// its sign unchanged, y is |b| shifted until its top bit is set, and the quotient |a| / |b| comes
// in a record of exactly its own length.
void check_div_long(const bignum* a, const bignum* b, const mpz_class& A, const mpz_class& B, const Path& p) {
  const mpz_class abs_a = abs(A), abs_b = abs(B);
  mpz_class q, r, shifted_b;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), abs_a.get_mpz_t(), abs_b.get_mpz_t());
  mpz_mul_2exp(shifted_b.get_mpz_t(), abs_b.get_mpz_t(), 32 * size_t(b->length) - mpz_sizeinbase(abs_b.get_mpz_t(), 2));
  const bool quotient = cmp(abs_a, abs_b) > 0;
  for (int want_remainder : {1, 0}) {
    if (!want_remainder && !quotient) continue;
    Bn x(bn_reserve(nullptr, a->length + 1)), y(bn_reserve(nullptr, b->length + 1)), got_q;
    bn_copy_with_sign(a->sign, a, x.slot());
    bn_copy_with_sign(0, b, y.slot());
    const std::string form =
        std::string(want_remainder ? "bn_div_long with remainder, " : "bn_div_long quotient only, ") + p.name;
    EXPECT_EQ(bn_test::div_long(p, want_remainder, x.get(), y.get(), quotient ? got_q.slot() : nullptr), 0) << form;
    if (quotient) {
      EXPECT_TRUE(equals(got_q.get(), q)) << "quotient, " << form;
      if (got_q.get()) {
        EXPECT_EQ(got_q->capacity, got_q->length) << "quotient record's room, " << form;
      }
    }
    if (want_remainder) {
      const mpz_class got_r = value_of(x.get());
      EXPECT_EQ(x->sign, a->sign) << "remainder's sign, " << form;
      EXPECT_EQ(mpz_cmpabs(got_r.get_mpz_t(), r.get_mpz_t()), 0)
          << "remainder, " << form << ": got " << show(x.get()) << ", expected magnitude " << hex_of(r);
      x->sign = 0;
      EXPECT_TRUE(bn_test::normalised(x.get())) << "remainder, " << form;
    }
    EXPECT_TRUE(equals(y.get(), shifted_b)) << "divisor afterwards, " << form;
  }
}

void check_text(const bignum* a, const mpz_class& A, int radix) {
  const std::string upper = A.get_str(-radix), lower = A.get_str(radix);
  EXPECT_EQ(bn_test::text_of(a, radix), upper) << "radix " << radix;
  for (const std::string& t : {upper, lower}) {
    Bn back(bn_from_text(t.c_str(), radix, nullptr));
    EXPECT_TRUE(equals(back.get(), A)) << "reading " << t << " in radix " << radix;
  }
}

// What a number written in `mode` into at least `length` bytes should look like: V = a, or -a
// when the mode is negative, in n bytes with a sign bit's room in mode 0, two's complement when V
// is negative, right-aligned after fill bytes.
Bytes expected_bytes(const mpz_class& A, int mode, size_t length) {
  const size_t bits = sgn(A) == 0 ? 0 : mpz_sizeinbase(A.get_mpz_t(), 2);
  const size_t total = std::max((bits + (mode == 0 ? 1 : 0) + 7) / 8, length);
  mpz_class v = mode < 0 ? mpz_class(-A) : A;
  if (sgn(v) < 0) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 2, 8 * total);
    v += power;
  }
  Bytes out(total, 0);
  const size_t used = sgn(v) == 0 ? 0 : (mpz_sizeinbase(v.get_mpz_t(), 2) + 7) / 8;
  if (used > 0) mpz_export(out.data() + total - used, nullptr, 1, 1, 1, 0, v.get_mpz_t());
  return out;
}

// The number that `mode` reads from the bytes.
mpz_class value_of_bytes(const Bytes& data, int mode) {
  mpz_class out;
  mpz_import(out.get_mpz_t(), data.size(), 1, 1, 1, 0, data.data());
  if (mode == 0 && !data.empty() && data[0] >= 0x80) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 2, 8 * data.size());
    out -= power;
  }
  if (mode < 0) out = -out;
  return out;
}

void check_bytes(const bignum* a, const mpz_class& A, std::mt19937_64& rng) {
  for (int mode : {0, 1, -1}) {
    for (size_t length : {size_t(0), size_t(rng() % (4 * size_t(a->length) + 10))}) {
      const Bytes want = expected_bytes(A, mode, length);
      Bytes got(want.size(), 0x5A);
      EXPECT_EQ(bn_to_bytes(a, got.data(), int32_t(length), mode), int32_t(want.size()))
          << "mode " << mode << ", length " << length;
      EXPECT_EQ(test_data::hex(got), test_data::hex(want)) << "mode " << mode << ", length " << length;
      for (int read_mode : {0, 1, -1}) {
        const mpz_class value = value_of_bytes(want, read_mode);
        Bn back(bn_from_bytes(read_mode, want.data(), int32_t(want.size()), nullptr));
        EXPECT_TRUE(equals(back.get(), value)) << "reading " << test_data::hex(want) << " in mode " << read_mode;
      }
    }
  }
}

#endif  // TZ_HAVE_GMP

TEST(BnAgainstGmp, RandomOperandsUpTo70Words) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng(test_data::test_seed());
  for (int i = 0; i < 1000; ++i) {
    const int a_length = random_length(rng, 70);
    // Equal lengths, lengths one apart, or any two.
    const unsigned relation = unsigned(rng() % 3);
    const int b_length = relation == 0   ? a_length
                         : relation == 1 ? std::clamp(a_length + ((rng() & 1) ? 1 : -1), 0, 70)
                                         : random_length(rng, 70);
    Bn a = random_operand(rng, a_length);
    Bn b = random_operand(rng, b_length);
    const mpz_class A = value_of(a.get()), B = value_of(b.get());
    SCOPED_TRACE("a = " + show(a.get()) + ", b = " + show(b.get()));
    check_add_sub(a.get(), b.get(), A, B);
    for (const Path& p : limb_paths()) {
      check_mul(a.get(), b.get(), A, B, p);
      if (b->length > 0) {
        check_div(a.get(), b.get(), A, B, p);
        check_div_long(a.get(), b.get(), A, B, p);
      }
    }
    for (int radix = 2; radix <= 16; ++radix) check_text(a.get(), A, radix);
    check_bytes(a.get(), A, rng);
    if (HasFailure()) break;
  }
#endif
}

// Hundreds of words, so that any size threshold inside the products and the division is crossed.
TEST(BnAgainstGmp, LargeOperands) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng(test_data::test_seed());
  for (int i = 0; i < 4; ++i) {
    const int b_length = 200 + int(rng() % 401);
    const int a_length = b_length + int(rng() % 401);
    Bn a = random_operand(rng, a_length);
    Bn b = random_operand(rng, b_length);
    Bn c = random_operand(rng, b_length);
    const mpz_class A = value_of(a.get()), B = value_of(b.get()), C = value_of(c.get());
    SCOPED_TRACE("a = " + show(a.get()) + ", b = " + show(b.get()) + ", c = " + show(c.get()));
    for (const Path& p : limb_paths()) {
      check_mul(a.get(), b.get(), A, B, p);
      check_mul(b.get(), c.get(), B, C, p);
      check_div(a.get(), b.get(), A, B, p);
      check_div_long(a.get(), b.get(), A, B, p);
    }
    check_text(a.get(), A, 10);
    check_text(b.get(), B, 16);
    check_bytes(a.get(), A, rng);
    if (HasFailure()) break;
  }
#endif
}

}  // namespace
