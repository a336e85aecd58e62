// The bignum routines against GMP on random signed operands of 0 to 70 words, shaped to reach
// the carries, borrows and quotient corrections that uniform random words seldom do, and a few
// operands of hundreds of words. Every result is checked for normalisation too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_test_support.h"

#ifdef TZ_HAVE_GMP
#include <gmp.h>
#endif

namespace {

#ifdef TZ_HAVE_GMP

using bn_test::Bn;
using bn_test::from_words;
using bn_test::limb_paths;
using bn_test::Path;
using bn_test::show;
using test_data::Bytes;

class Mpz {
 public:
  Mpz() { mpz_init(v); }
  explicit Mpz(const bignum* a) {
    mpz_init(v);
    mpz_import(v, size_t(a->length), -1, sizeof(uint32_t), 0, 0, a->words);
    if (a->sign) mpz_neg(v, v);
  }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  mpz_t v;
};

std::string text_of(const mpz_t v, int base) {
  std::vector<char> text(mpz_sizeinbase(v, std::abs(base)) + 2);
  mpz_get_str(text.data(), base, v);
  return text.data();
}

::testing::AssertionResult equals(const bignum* got, const mpz_t want) {
  ::testing::AssertionResult ok = bn_test::normalised(got);
  if (!ok) return ok << " (expected " << text_of(want, 16) << ")";
  Mpz g(got);
  if (mpz_cmp(g.v, want) != 0)
    return ::testing::AssertionFailure() << "got " << show(got) << ", expected " << text_of(want, 16);
  return ::testing::AssertionSuccess();
}

// Lengths of 0 and 1 word come often; the rest spread over 2 to 70.
int random_length(std::mt19937_64& rng) {
  const unsigned pick = rng() % 8;
  return pick == 0 ? 0 : pick == 1 ? 1 : 2 + int(rng() % 69);
}

// A magnitude of exactly `length` words: random words, all-ones words, long runs of equal bits,
// words of all zeros or all ones, or a top word of 1 or with its top bit set (the two extreme
// normalising shifts of a divisor).
std::vector<uint32_t> random_magnitude(std::mt19937_64& rng, int length) {
  std::vector<uint32_t> w(size_t(length), 0);
  switch (rng() % 6) {
    case 0:
      for (auto& x : w) x = uint32_t(rng());
      break;
    case 1:
      std::fill(w.begin(), w.end(), 0xFFFFFFFFu);
      break;
    case 2: {
      bool bit = rng() & 1;
      int left = 0;
      for (int i = 0; i < 32 * length; ++i) {
        if (left-- == 0) {
          bit = !bit;
          left = int(rng() % 100);
        }
        if (bit) w[size_t(i / 32)] |= 1u << (i % 32);
      }
      break;
    }
    case 3:
      for (auto& x : w) x = rng() % 5 == 0 ? uint32_t(rng()) : (rng() & 1) ? 0xFFFFFFFFu : 0;
      break;
    case 4:
      for (auto& x : w) x = uint32_t(rng());
      if (length > 0) w.back() = 1;
      break;
    case 5:
      for (auto& x : w) x = uint32_t(rng());
      if (length > 0) w.back() |= 0x80000000u;
      break;
  }
  if (length > 0 && w.back() == 0) w.back() = 1u << (rng() % 32);
  return w;
}

void check_add_sub(const bignum* a, const bignum* b, const mpz_t A, const mpz_t B) {
  Mpz sum, difference;
  mpz_add(sum.v, A, B);
  mpz_sub(difference.v, A, B);
  Bn s(bn_add(a, b, nullptr)), d(bn_sub(a, b, nullptr));
  EXPECT_TRUE(equals(s.get(), sum.v)) << "a + b";
  EXPECT_TRUE(equals(d.get(), difference.v)) << "a - b";
  // In place: the slot holds a copy of a, then of b, with room for the longer length plus one.
  const int32_t room = std::max(a->length, b->length) + 1;
  Bn a_in(bn_reserve(nullptr, room)), b_in(bn_reserve(nullptr, room));
  bn_copy_with_sign(a->sign, a, a_in.slot());
  bn_copy_with_sign(b->sign, b, b_in.slot());
  EXPECT_TRUE(equals(bn_add(a_in.get(), b, a_in.slot()), sum.v)) << "a += b";
  EXPECT_TRUE(equals(bn_sub(a, b_in.get(), b_in.slot()), difference.v)) << "b = a - b";
}

void check_mul(const bignum* a, const bignum* b, const mpz_t A, const mpz_t B, const Path& p) {
  Mpz product, square;
  mpz_mul(product.v, A, B);
  mpz_mul(square.v, A, A);
  Bn ab(bn_test::mul(p, a, b, nullptr)), aa(bn_test::mul(p, a, a, nullptr));
  EXPECT_TRUE(equals(ab.get(), product.v)) << "a x b, " << p.name;
  EXPECT_TRUE(equals(aa.get(), square.v)) << "a x a, " << p.name;
}

// Truncated division in the three ways of asking, against GMP's truncating division; and the
// defining property, read from the results themselves.
void check_div(const bignum* a, const bignum* b, const mpz_t A, const mpz_t B, const Path& p) {
  Mpz q, r;
  mpz_tdiv_qr(q.v, r.v, A, B);
  Bn both_q, both_r, only_q, only_r;
  const bignum* returned[] = {bn_test::div(p, a, b, both_q.slot(), both_r.slot()),
                              bn_test::div(p, a, b, only_q.slot(), nullptr),
                              bn_test::div(p, a, b, nullptr, only_r.slot())};
  EXPECT_EQ(returned[0], both_r.get()) << "the record returned for both, " << p.name;
  EXPECT_EQ(returned[1], only_q.get()) << "the record returned for the quotient, " << p.name;
  EXPECT_EQ(returned[2], only_r.get()) << "the record returned for the remainder, " << p.name;
  EXPECT_TRUE(equals(both_q.get(), q.v)) << "quotient, " << p.name;
  EXPECT_TRUE(equals(both_r.get(), r.v)) << "remainder, " << p.name;
  EXPECT_TRUE(equals(only_q.get(), q.v)) << "quotient alone, " << p.name;
  EXPECT_TRUE(equals(only_r.get(), r.v)) << "remainder alone, " << p.name;
  if (both_q.get() == nullptr || both_r.get() == nullptr) return;
  Mpz got_q(both_q.get()), got_r(both_r.get()), back;
  mpz_mul(back.v, got_q.v, B);
  mpz_add(back.v, back.v, got_r.v);
  EXPECT_EQ(mpz_cmp(back.v, A), 0) << "q x b + r is not a, " << p.name;
  EXPECT_TRUE(mpz_sgn(got_r.v) == 0 || mpz_sgn(got_r.v) == mpz_sgn(A)) << "the remainder's sign, " << p.name;
  EXPECT_LT(mpz_cmpabs(got_r.v, B), 0) << "|r| is not below |b|, " << p.name;
}

// bn_div_long on working copies: x keeps a's sign, y is |b|; afterwards x holds |a| mod |b| with
// its sign unchanged, y is |b| shifted until its top bit is set, and the quotient |a| / |b| comes
// in a record of exactly its own length.
void check_div_long(const bignum* a, const bignum* b, const mpz_t A, const mpz_t B, const Path& p) {
  Mpz abs_a, abs_b, q, r, shifted_b;
  mpz_abs(abs_a.v, A);
  mpz_abs(abs_b.v, B);
  mpz_tdiv_qr(q.v, r.v, abs_a.v, abs_b.v);
  mpz_mul_2exp(shifted_b.v, abs_b.v, 32 * size_t(b->length) - mpz_sizeinbase(abs_b.v, 2));
  const bool quotient = mpz_cmp(abs_a.v, abs_b.v) > 0;
  for (int want_remainder : {1, 0}) {
    if (!want_remainder && !quotient) continue;
    Bn x(bn_reserve(nullptr, a->length + 1)), y(bn_reserve(nullptr, b->length + 1)), got_q;
    bn_copy_with_sign(a->sign, a, x.slot());
    bn_copy_with_sign(0, b, y.slot());
    const std::string form =
        std::string(want_remainder ? "bn_div_long with remainder, " : "bn_div_long quotient only, ") + p.name;
    EXPECT_EQ(bn_test::div_long(p, want_remainder, x.get(), y.get(), quotient ? got_q.slot() : nullptr), 0) << form;
    if (quotient) {
      EXPECT_TRUE(equals(got_q.get(), q.v)) << "quotient, " << form;
      if (got_q.get()) {
        EXPECT_EQ(got_q->capacity, got_q->length) << "quotient record's room, " << form;
      }
    }
    if (want_remainder) {
      Mpz got_r(x.get());
      EXPECT_EQ(x->sign, a->sign) << "remainder's sign, " << form;
      EXPECT_EQ(mpz_cmpabs(got_r.v, r.v), 0)
          << "remainder, " << form << ": got " << show(x.get()) << ", expected magnitude " << text_of(r.v, 16);
      x->sign = 0;
      EXPECT_TRUE(bn_test::normalised(x.get())) << "remainder, " << form;
    }
    EXPECT_TRUE(equals(y.get(), shifted_b.v)) << "divisor afterwards, " << form;
  }
}

void check_text(const bignum* a, const mpz_t A, int radix) {
  const std::string upper = text_of(A, -radix), lower = text_of(A, radix);
  char* text = bn_to_text(a, radix, nullptr);
  ASSERT_NE(text, nullptr) << "radix " << radix;
  EXPECT_EQ(std::string(text), upper) << "radix " << radix;
  std::free(text);
  for (const std::string& t : {upper, lower}) {
    Bn back(bn_from_text(t.c_str(), radix, nullptr));
    EXPECT_TRUE(equals(back.get(), A)) << "reading " << t << " in radix " << radix;
  }
}

// What a number written in `mode` into at least `length` bytes should look like: V = a, or -a
// when the mode is negative, in n bytes with a sign bit's room in mode 0, two's complement when V
// is negative, right-aligned after fill bytes.
Bytes expected_bytes(const mpz_t A, int mode, size_t length) {
  const size_t bits = mpz_sgn(A) == 0 ? 0 : mpz_sizeinbase(A, 2);
  const size_t total = std::max((bits + (mode == 0 ? 1 : 0) + 7) / 8, length);
  Mpz v;
  if (mode < 0) {
    mpz_neg(v.v, A);
  } else {
    mpz_set(v.v, A);
  }
  if (mpz_sgn(v.v) < 0) {
    Mpz power;
    mpz_ui_pow_ui(power.v, 2, 8 * total);
    mpz_add(v.v, v.v, power.v);
  }
  Bytes out(total, 0);
  const size_t used = mpz_sgn(v.v) == 0 ? 0 : (mpz_sizeinbase(v.v, 2) + 7) / 8;
  if (used > 0) mpz_export(out.data() + total - used, nullptr, 1, 1, 1, 0, v.v);
  return out;
}

// The number that `mode` reads from the bytes.
void value_of_bytes(mpz_t out, const Bytes& data, int mode) {
  mpz_import(out, data.size(), 1, 1, 1, 0, data.data());
  if (mode == 0 && !data.empty() && data[0] >= 0x80) {
    Mpz power;
    mpz_ui_pow_ui(power.v, 2, 8 * data.size());
    mpz_sub(out, out, power.v);
  }
  if (mode < 0) mpz_neg(out, out);
}

void check_bytes(const bignum* a, const mpz_t A, std::mt19937_64& rng) {
  for (int mode : {0, 1, -1}) {
    for (size_t length : {size_t(0), size_t(rng() % (4 * size_t(a->length) + 10))}) {
      const Bytes want = expected_bytes(A, mode, length);
      Bytes got(want.size(), 0x5A);
      EXPECT_EQ(bn_to_bytes(a, got.data(), int32_t(length), mode), int32_t(want.size()))
          << "mode " << mode << ", length " << length;
      EXPECT_EQ(test_data::hex(got), test_data::hex(want)) << "mode " << mode << ", length " << length;
      for (int read_mode : {0, 1, -1}) {
        Mpz value;
        value_of_bytes(value.v, want, read_mode);
        Bn back(bn_from_bytes(read_mode, want.data(), int32_t(want.size()), nullptr));
        EXPECT_TRUE(equals(back.get(), value.v)) << "reading " << test_data::hex(want) << " in mode " << read_mode;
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
    const int a_length = random_length(rng);
    // Equal lengths, lengths one apart, or any two.
    const unsigned relation = unsigned(rng() % 3);
    const int b_length = relation == 0   ? a_length
                         : relation == 1 ? std::clamp(a_length + ((rng() & 1) ? 1 : -1), 0, 70)
                                         : random_length(rng);
    Bn a = from_words(int(rng() & 1), random_magnitude(rng, a_length));
    Bn b = from_words(int(rng() & 1), random_magnitude(rng, b_length));
    Mpz A(a.get()), B(b.get());
    SCOPED_TRACE("a = " + show(a.get()) + ", b = " + show(b.get()));
    check_add_sub(a.get(), b.get(), A.v, B.v);
    for (const Path& p : limb_paths()) {
      check_mul(a.get(), b.get(), A.v, B.v, p);
      if (b->length > 0) {
        check_div(a.get(), b.get(), A.v, B.v, p);
        check_div_long(a.get(), b.get(), A.v, B.v, p);
      }
    }
    for (int radix = 2; radix <= 16; ++radix) check_text(a.get(), A.v, radix);
    check_bytes(a.get(), A.v, rng);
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
    Bn a = from_words(int(rng() & 1), random_magnitude(rng, a_length));
    Bn b = from_words(int(rng() & 1), random_magnitude(rng, b_length));
    Bn c = from_words(int(rng() & 1), random_magnitude(rng, b_length));
    Mpz A(a.get()), B(b.get()), C(c.get());
    SCOPED_TRACE("a = " + show(a.get()) + ", b = " + show(b.get()) + ", c = " + show(c.get()));
    for (const Path& p : limb_paths()) {
      check_mul(a.get(), b.get(), A.v, B.v, p);
      check_mul(b.get(), c.get(), B.v, C.v, p);
      check_div(a.get(), b.get(), A.v, B.v, p);
      check_div_long(a.get(), b.get(), A.v, B.v, p);
    }
    check_text(a.get(), A.v, 10);
    check_text(b.get(), B.v, 16);
    check_bytes(a.get(), A.v, rng);
    if (HasFailure()) break;
  }
#endif
}

}  // namespace
