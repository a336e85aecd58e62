// Text by halves and the recursive division and product beneath it, against GMP: the limb
// routines on awkward shapes with working storage of exactly the size they ask for, and the text
// routines in every radix with every cut forced through the internal thresholds, on both limb
// paths, then at the measured thresholds, just below, at and above them, and up to 120,000 digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/kernels/bn_div_recursive.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_gmp_support.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

#ifdef TZ_HAVE_GMP

using bn_internal::limb_path;
using bn_internal::text_split;
using bn_test::Bn;
using bn_test::hex_of;
using bn_test::value_of_limbs;

// Limbs with a guard of marker limbs behind them, which no routine may touch.
template <typename L>
class guarded {
 public:
  explicit guarded(size_t n) : n_(n), v_(n + kGuard, kMarker) {}
  L* get() { return v_.data(); }
  bool intact() const {
    for (size_t i = n_; i < v_.size(); ++i)
      if (v_[i] != kMarker) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 4;
  static constexpr L kMarker = static_cast<L>(0xA5C3F00DA5C3F00Dull);
  size_t n_;
  std::vector<L> v_;
};

// The n lowest limbs of v into x.
template <typename L>
void put(L* x, size_t n, const mpz_class& v) {
  const std::vector<L> limbs = bn_test::limbs_of<L>(v, n);
  std::copy(limbs.begin(), limbs.end(), x);
}

mpz_class power_of_two(size_t bits) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 2, bits);
  return p;
}

mpz_class random_below(gmp_randclass& random, const mpz_class& bound) { return random.get_z_range(bound); }

// The product of unequal lengths, both orders of pieces and the Euclid-like chain of last pieces.
template <typename L>
void check_products(gmp_randclass& random, const bn_kernels::set<L>& ks) {
  constexpr size_t bits = 8 * sizeof(L);
  const size_t k = bn_kernels::karatsuba_from<L>;
  const size_t shapes[][2] = {{k, k},         {k + 1, k},     {2 * k - 1, k}, {2 * k, k},  {2 * k + 1, k},
                              {100, 30},      {100, 77},      {200, k + 3},   {61, 59},    {130, 81},
                              {5 * k + 7, k}, {3 * k, k - 1}, {89, 55},       {1000, 377}, {17, 3}};
  for (const auto& shape : shapes) {
    const size_t na = shape[0], nb = shape[1];
    SCOPED_TRACE(std::to_string(na) + " by " + std::to_string(nb) + " limbs of " + std::to_string(bits) + " bits, " +
                 ks.name + " kernels");
    for (int kind = 0; kind < 2; ++kind) {
      // Random, or all ones (the most carries).
      const mpz_class A = kind == 0 ? random_below(random, power_of_two(na * bits)) : power_of_two(na * bits) - 1;
      const mpz_class B = kind == 0 ? random_below(random, power_of_two(nb * bits)) : power_of_two(nb * bits) - 1;
      std::vector<L> a(na), b(nb);
      put(a.data(), na, A);
      put(b.data(), nb, B);
      guarded<L> r(na + nb), tmp(bn_kernels::mul_scratch<L>(nb));
      bn_kernels::mul(r.get(), a.data(), na, b.data(), nb, tmp.get(), ks);
      EXPECT_EQ(hex_of(value_of_limbs(r.get(), na + nb)), hex_of(A * B)) << "kind " << kind;
      EXPECT_TRUE(r.intact() && tmp.intact()) << "written past the product or the working storage";
    }
  }
}

// The recursive division against mpz_tdiv_qr. Each dividend is Q D + R for a chosen quotient and
// remainder, so that the quotients of most limbs B - 1 and the divisors that make the estimates
// overshoot most (a top limb of just the top bit) are sure to come up.
template <typename L>
void check_division(gmp_randclass& random, const bn_kernels::set<L>& ks) {
  constexpr size_t bits = 8 * sizeof(L);
  // Odd sizes, divisors just over and just under half the dividend, quotients of one limb, of
  // a few, of many blocks and a partial one.
  const size_t shapes[][2] = {{9, 4},    {17, 8},   {33, 17},  {40, 21},  {41, 20},   {61, 30},   {61, 31},
                              {100, 51}, {101, 50}, {150, 49}, {151, 75}, {300, 101}, {257, 128}, {73, 72},
                              {130, 64}, {129, 64}, {200, 13}, {96, 48},  {97, 48}};
  for (size_t limit : {2, 3, 7, 40}) {
    for (const auto& shape : shapes) {
      const size_t nu = shape[0], nd = shape[1], nq = nu - nd;
      SCOPED_TRACE(std::to_string(nu) + " by " + std::to_string(nd) + " limbs of " + std::to_string(bits) +
                   " bits, schoolbook below " + std::to_string(limit) + ", " + ks.name + " kernels");
      const mpz_class top = power_of_two(nd * bits - 1);
      for (int kind = 0; kind < 4; ++kind) {
        mpz_class D, Q, R;
        switch (kind) {
          case 0:  // random
            D = top + random_below(random, top);
            Q = random_below(random, power_of_two(nq * bits));
            R = random_below(random, D);
            break;
          case 1:  // every quotient limb B - 1, the largest remainder
            D = top + random_below(random, top);
            Q = power_of_two(nq * bits) - 1;
            R = D - 1;
            break;
          case 2:  // the smallest normalised divisor
            D = top;
            Q = power_of_two(nq * bits) - 1 - random_below(random, power_of_two(bits));
            R = random_below(random, D);
            break;
          default:  // all ones, and a quotient with runs of zero and of all-ones limbs
            D = power_of_two(nd * bits) - 1;
            Q = (power_of_two(nq * bits) - 1) ^ (power_of_two(nq * bits / 2) - power_of_two(nq * bits / 4));
            R = 0;
            break;
        }
        const mpz_class U = Q * D + R;
        guarded<L> u(nu), q(nq), tmp(bn_kernels::div_scratch<L>(nd));
        std::vector<L> d(nd);
        put(u.get(), nu, U);
        put(d.data(), nd, D);
        bn_kernels::divrem_recursive(q.get(), u.get(), nu, d.data(), nd, tmp.get(), limit, ks);
        mpz_class want_q, want_r;
        mpz_tdiv_qr(want_q.get_mpz_t(), want_r.get_mpz_t(), U.get_mpz_t(), D.get_mpz_t());
        EXPECT_EQ(hex_of(value_of_limbs(q.get(), nq)), hex_of(want_q)) << "quotient, kind " << kind;
        EXPECT_EQ(hex_of(value_of_limbs(u.get(), nd)), hex_of(want_r)) << "remainder, kind " << kind;
        EXPECT_EQ(sgn(value_of_limbs(u.get() + nd, nq)), 0) << "limbs above the remainder, kind " << kind;
        EXPECT_TRUE(u.intact() && q.intact() && tmp.intact()) << "written out of bounds, kind " << kind;
      }
    }
  }
}

struct Setting {
  limb_path path;
  text_split split;
  const char* name;
};

// Where two strings first differ, rather than both whole.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "lengths " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i) + ": \"" + got.substr(i, 40) + "\" for \"" + want.substr(i, 40) + "\"";
}

// The number both ways, against GMP's digits; reading also with leading zeros and in lower case.
void check_both_ways(const mpz_class& v, int radix, const Setting& s) {
  const std::string want = v.get_str(-radix);
  Bn a = bn_test::record_of(v);
  char* text = bn_internal::to_text(a.get(), radix, nullptr, s.path, s.split);
  ASSERT_NE(text, nullptr);
  const std::string got(text);
  std::free(text);
  EXPECT_EQ(got, want) << first_difference(got, want);

  const std::string lower = v.get_str(radix);
  const std::string padded = sgn(v) < 0 ? "-000" + want.substr(1) : "000" + want;
  for (const std::string* t : {&want, &lower, &padded}) {
    Bn back(bn_internal::from_text(t->c_str(), radix, nullptr, s.path, s.split));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_TRUE(bn_test::normalised(back.get()));
    EXPECT_TRUE(bn_test::value_of(back.get()) == v)
        << "reading " << first_difference(bn_test::value_of(back.get()).get_str(-radix), want);
  }
}

// Digits of the shapes where a cut goes wrong: all the largest digit (radix^n - 1), a one and
// zeros (radix^n), a one, zeros and a one, random digits with long runs of zeros, and random
// digits over a low half of zeros.
std::vector<std::string> digit_shapes(std::mt19937_64& rng, int radix, size_t n) {
  const char* digits = "0123456789ABCDEF";
  std::string random_digits(n, '0');
  for (char& c : random_digits) c = digits[rng() % static_cast<unsigned>(radix)];
  random_digits[0] = '1';
  std::string runs = random_digits;
  for (auto at = size_t(rng() % 50); at < n; at += 1 + size_t(rng() % (n / 3 + 1))) {
    const size_t end = std::min(n, at + size_t(rng() % 200));
    for (size_t i = at; i < end; ++i) runs[i] = '0';
  }
  runs[0] = '1';
  std::string low_zeros = random_digits;
  for (size_t i = n / 2; i < n; ++i) low_zeros[i] = '0';
  return {std::string(n, digits[radix - 1]),
          "1" + std::string(n - 1, '0'),
          "1" + std::string(n - 2, '0') + "1",
          runs,
          low_zeros,
          random_digits};
}

// Every limb path and kernel set the processor has, with cuts at every power and the recursive
// division from 2 limbs, and with both thresholds a little higher.
std::vector<Setting> forced_settings() {
  std::vector<Setting> settings;
  for (const bn_test::Path& p : bn_test::limb_paths()) {
    settings.push_back({p.path, {2, 2}, p.name});
    settings.push_back({p.path, {5, 3}, p.name});
  }
  return settings;
}

#endif  // TZ_HAVE_GMP

TEST(BnRecursiveDivision, AgainstGmpOnBothLimbWidths) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed()));
  check_products<uint32_t>(random, bn_kernels::portable_set<uint32_t>);
  check_division<uint32_t>(random, bn_kernels::portable_set<uint32_t>);
#ifdef TZ_BN_HAVE_WIDE
  // Every kernel set the processor has (limb_paths() says when the BMI2 and ADX set is not).
  for (const bn_test::Path& p : bn_test::limb_paths()) {
    if (p.path == limb_path::portable || p.path == limb_path::automatic) continue;
    check_products<uint64_t>(random, bn_internal::kernels_for<uint64_t>(p.path));
    check_division<uint64_t>(random, bn_internal::kernels_for<uint64_t>(p.path));
  }
#endif
#endif
}

TEST(BnTextByHalves, EveryRadixWithEveryCutForced) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng(test_data::test_seed());
  for (const Setting& s : forced_settings()) {
    for (int radix = 2; radix <= 16; ++radix) {
      for (size_t n : {size_t(1), size_t(40), size_t(257), size_t(1100)}) {
        SCOPED_TRACE(std::string(s.name) + ", cuts from " + std::to_string(s.split.split_limbs) +
                     " limbs, recursive division from " + std::to_string(s.split.division_limbs) + ", radix " +
                     std::to_string(radix) + ", " + std::to_string(n) + " digits");
        for (const std::string& digits : digit_shapes(rng, radix, std::max<size_t>(n, 2))) {
          const mpz_class v(digits, radix);
          check_both_ways(v, radix, s);
          check_both_ways(-v, radix, s);
        }
        if (HasFailure()) return;
      }
    }
  }
#endif
}

// At the measured thresholds: numbers of one limb below, at and above where writing and reading
// start to cut, in a few radixes, then long numbers the public routines take.
TEST(BnTextByHalves, AtTheThresholdsAndLong) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng(test_data::test_seed());
  const Setting settings[] = {{limb_path::portable, {}, "32-bit limbs"}, {limb_path::wide, {}, "64-bit limbs"}};
  for (const Setting& s : settings) {
    const size_t limb_bits = s.path == limb_path::wide && bn_internal::wide_available() ? 64 : 32;
    for (int radix : {3, 10, 15}) {
      for (size_t from : {bn_internal::text_write_from, bn_internal::text_read_from}) {
        for (size_t limbs : {from - 1, from, from + 1}) {
          SCOPED_TRACE(std::string(s.name) + ", radix " + std::to_string(radix) + ", " + std::to_string(limbs) +
                       " limbs");
          // The largest and the smallest number of that many limbs, and one between.
          const mpz_class top = power_of_two(limbs * limb_bits);
          for (const mpz_class& v : {mpz_class(top - 1), mpz_class(top / 2), mpz_class(top - top / 3)})
            check_both_ways(v, radix, s);
        }
      }
    }
  }
  const Setting automatic{limb_path::automatic, {}, "public routines"};
  for (size_t n : {size_t(20000), size_t(120000)}) {
    SCOPED_TRACE(std::to_string(n) + " decimal digits");
    for (const std::string& digits : digit_shapes(rng, 10, n)) check_both_ways(mpz_class(digits, 10), 10, automatic);
  }
#endif
}

}  // namespace
