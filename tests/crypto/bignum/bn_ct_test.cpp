// The constant-flow layer: the mask helpers on their edge values, the vector helpers on equal and
// extreme operands, the walk over a bit set, the word remainders against the hardware's, and the
// modular routines against GMP on both limb widths, with moduli whose top limbs are zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/kernels/bn_ifma.h"
#include "support/test_data.h"

#ifdef TZ_HAVE_GMP
#include <gmpxx.h>

#include "tests/crypto/bignum/bn_gmp_support.h"

// Failures print GMP's numbers in hex (its stream operators live in a library the tests do not
// link).
inline void PrintTo(const mpz_class& v, std::ostream* os) { *os << v.get_str(16); }
#endif

namespace {

template <typename L>
class BnCt : public ::testing::Test {};
#ifdef TZ_BN_HAVE_WIDE
using LimbTypes = ::testing::Types<uint32_t, uint64_t>;
#else
using LimbTypes = ::testing::Types<uint32_t>;
#endif
struct LimbName {
  template <typename L>
  static std::string GetName(int) {
    return sizeof(L) == 4 ? "Limb32" : "Limb64";
  }
};
TYPED_TEST_SUITE(BnCt, LimbTypes, LimbName);

template <typename L>
std::vector<L> edge_values() {
  const L top = static_cast<L>(L(1) << (bn_limbs::limb_bits<L> - 1));
  return {0, 1, 2, static_cast<L>(top - 1), top, static_cast<L>(top + 1), static_cast<L>(~L(0) - 1), static_cast<L>(~L(0))};
}

TYPED_TEST(BnCt, MaskHelpersOnEdgeValues) {
  using L = TypeParam;
  const L ones = static_cast<L>(~L(0));
  for (L a : edge_values<L>()) {
    EXPECT_EQ(bn_ct::is_zero(a), a == 0 ? ones : L(0)) << a;
    for (L b : edge_values<L>()) {
      EXPECT_EQ(bn_ct::eq(a, b), a == b ? ones : L(0)) << a << " " << b;
      EXPECT_EQ(bn_ct::lt(a, b), a < b ? ones : L(0)) << a << " " << b;
      EXPECT_EQ(bn_ct::mux(ones, a, b), a);
      EXPECT_EQ(bn_ct::mux(L(0), a, b), b);
    }
  }
  EXPECT_EQ(bn_ct::mask_of(L(1)), ones);
  EXPECT_EQ(bn_ct::mask_of(L(0)), L(0));
}

TYPED_TEST(BnCt, VectorHelpersOnEqualAndExtremeOperands) {
  using L = TypeParam;
  const L ones = static_cast<L>(~L(0));
  const std::vector<L> zero(4, 0), all(4, ones);
  std::vector<L> one(4, 0);
  one[0] = 1;
  EXPECT_EQ(bn_ct::is_zero_n(zero.data(), 4), ones);
  EXPECT_EQ(bn_ct::is_zero_n(one.data(), 4), L(0));
  EXPECT_EQ(bn_ct::eq_n(all.data(), all.data(), 4), ones);
  EXPECT_EQ(bn_ct::eq_n(all.data(), zero.data(), 4), L(0));
  EXPECT_EQ(bn_ct::lt_n(all.data(), all.data(), 4), L(0));  // equal: not below
  EXPECT_EQ(bn_ct::lt_n(zero.data(), all.data(), 4), ones);
  EXPECT_EQ(bn_ct::lt_n(all.data(), zero.data(), 4), L(0));
  EXPECT_EQ(bn_ct::eq_word_n(one.data(), 4, L(1)), ones);
  EXPECT_EQ(bn_ct::eq_word_n(all.data(), 4, ones), L(0));  // the limbs above count too

  std::vector<L> a = all, b = one;
  bn_ct::swap_n(L(0), a.data(), b.data(), 4);
  EXPECT_EQ(a, all);
  bn_ct::swap_n(ones, a.data(), b.data(), 4);
  EXPECT_EQ(a, one);
  EXPECT_EQ(b, all);
  std::vector<L> r(4);
  bn_ct::select_n(r.data(), ones, all.data(), one.data(), 4);
  EXPECT_EQ(r, all);
  bn_ct::select_n(r.data(), L(0), all.data(), one.data(), 4);
  EXPECT_EQ(r, one);

  // All ones plus all ones carries out; zero minus one borrows through every limb.
  EXPECT_EQ(bn_ct::add_masked_n(r.data(), all.data(), all.data(), ones, 4), L(1));
  EXPECT_EQ(bn_ct::add_masked_n(r.data(), all.data(), all.data(), L(0), 4), L(0));
  EXPECT_EQ(r, all);
  EXPECT_EQ(bn_ct::sub_masked_n(r.data(), zero.data(), one.data(), ones, 4), L(1));
  EXPECT_EQ(r, all);

  EXPECT_EQ(bn_ct::trailing_zeros_n(zero.data(), 4), L(4 * bn_limbs::limb_bits<L>));
  for (size_t bit : {size_t(0), size_t(1), size_t(bn_limbs::limb_bits<L> - 1), size_t(bn_limbs::limb_bits<L>),
                     size_t(3 * bn_limbs::limb_bits<L> + 5), size_t(4 * bn_limbs::limb_bits<L> - 1)}) {
    std::vector<L> v(4, 0);
    v[bit / bn_limbs::limb_bits<L>] = static_cast<L>(L(1) << (bit % bn_limbs::limb_bits<L>));
    v[3] |= static_cast<L>(L(1) << (bn_limbs::limb_bits<L> - 1));  // a higher bit changes nothing
    EXPECT_EQ(bn_ct::trailing_zeros_n(v.data(), 4), L(bit)) << bit;
  }
}

// The prime search walks its survivors this way: every set bit once, lowest first, each limb's
// edges included, and the set left empty.
TYPED_TEST(BnCt, TakeLowestWalksTheSetBitsInOrder) {
  using L = TypeParam;
  constexpr size_t bits = bn_limbs::limb_bits<L>;
  constexpr size_t n = 3;
  std::mt19937_64 rng(test_data::test_seed());
  std::vector<std::vector<L>> sets = {{0, 0, 0}, {static_cast<L>(~L(0)), static_cast<L>(~L(0)), static_cast<L>(~L(0))},
                                      {0, 0, static_cast<L>(L(1) << (bits - 1))}, {static_cast<L>(L(1) << (bits - 1)), 1, 0},
                                      {1, 0, 1}};
  for (int k = 0; k < 20; ++k) sets.push_back({static_cast<L>(rng() & rng()), static_cast<L>(rng()), static_cast<L>(rng() & rng())});
  for (std::vector<L> set : sets) {
    std::vector<L> want;
    for (size_t i = 0; i < n * bits; ++i)
      if ((set[i / bits] >> (i % bits) & 1) != 0) want.push_back(static_cast<L>(i));
    std::vector<L> got;
    for (L index; (index = bn_ct::take_lowest_n(set.data(), n)) != L(n * bits);) {
      got.push_back(index);
      ASSERT_LE(got.size(), want.size());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(set, std::vector<L>(n, 0));
  }
}

// Byte forms against a byte-at-a-time reading: every count of bytes from none to past three
// limbs, into room of one limb more, and out to fewer bytes than the limbs hold (cut off) and to
// more (zeros on top).
TYPED_TEST(BnCt, ByteFormsAgreeWithAByteAtATimeReading) {
  using L = TypeParam;
  constexpr size_t w = sizeof(L);
  std::mt19937_64 rng(test_data::test_seed());
  for (size_t bytes = 0; bytes <= 3 * w + 1; ++bytes) {
    const test_data::Bytes in = test_data::random_bytes(rng, bytes);
    const size_t n = (bytes + w - 1) / w + 1;
    std::vector<L> want(n, 0), got(n, static_cast<L>(~L(0)));
    for (size_t i = 0; i < bytes; ++i) want[i / w] |= static_cast<L>(L(in[bytes - 1 - i]) << (8 * (i % w)));
    bn_ct::from_bytes(got.data(), n, in.data(), bytes);
    EXPECT_EQ(got, want) << bytes << " bytes " << test_data::hex(in);
    for (size_t out_bytes = 0; out_bytes <= n * w + 2; ++out_bytes) {
      test_data::Bytes expected(out_bytes, 0), out(out_bytes, 0xA5);
      for (size_t i = 0; i < out_bytes && i < n * w; ++i)
        expected[out_bytes - 1 - i] = static_cast<uint8_t>(want[i / w] >> (8 * (i % w)));
      bn_ct::to_bytes(out.data(), out_bytes, want.data(), n);
      EXPECT_EQ(test_data::hex(out), test_data::hex(expected)) << bytes << " bytes into " << out_bytes;
    }
  }
}

TEST(BnCtWords, RemaindersAgreeWithTheHardware) {
  std::mt19937_64 rng(test_data::test_seed());
  std::vector<uint32_t> divisors = {1, 2, 3, 7, 8171, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
  for (int i = 0; i < 200; ++i) divisors.push_back(static_cast<uint32_t>(rng() >> (rng() % 32)) | 1);
  std::vector<uint32_t> words(9);
  for (uint32_t d : divisors) {
    for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
    words[8] = 0xFFFFFFFF;
    uint64_t r = 0;
    for (int i = 8; i >= 0; --i) r = ((r << 32) | words[size_t(i)]) % d;
    const bn_limbs::word_divisor<uint32_t> divisor(d);
    EXPECT_EQ(divisor.divide(nullptr, words.data(), 9), r) << d;
    EXPECT_EQ(divisor.divide(nullptr, words.data(), 0), 0u) << d;
    // The quotient, in place, against the hardware's, two words at a time from the top.
    std::vector<uint32_t> q = words;
    EXPECT_EQ(divisor.divide(q.data(), q.data(), 9), r) << d;
    uint64_t rest = 0;
    for (int i = 8; i >= 0; --i) {
      const uint64_t t = (rest << 32) | words[size_t(i)];
      EXPECT_EQ(q[size_t(i)], static_cast<uint32_t>(t / d)) << d << " word " << i;
      rest = t % d;
    }
    for (uint32_t a : {0u, 1u, d - 1, d, 0xFFFFFFFFu, words[0]}) EXPECT_EQ(bn_ct::mod_word(a, d), a % d) << a << " " << d;
  }
  EXPECT_EQ(bn_ct::mod_word(12345, 0), 12345u);  // a modulus of 0 leaves the word
}

#ifdef TZ_HAVE_GMP

using bn_test::limbs_of;
using bn_test::value_of_limbs;

// A random odd modulus of `bits` bits held in n limbs (bits may fall short of n limbs).
mpz_class odd_modulus(gmp_randclass& random, size_t bits) {
  mpz_class m = random.get_z_bits(bits);
  mpz_setbit(m.get_mpz_t(), bits - 1);
  mpz_setbit(m.get_mpz_t(), 0);
  return m;
}

TYPED_TEST(BnCt, MontgomeryArithmeticAgreesWithGmp) {
  using L = TypeParam;
  constexpr size_t lb = bn_limbs::limb_bits<L>;
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed()));
  for (size_t n : {size_t(1), size_t(2), size_t(5), size_t(16)}) {
    for (size_t bits : {n * lb, n * lb - 1, n * lb - lb / 2, size_t(2)}) {
      if (bits < 2) continue;
      const mpz_class m = bits == 2 ? mpz_class(3) : odd_modulus(random, bits);
      const std::vector<L> ml = limbs_of<L>(m, n);
      for (const bn_ct::flow flow : {bn_ct::flow::constant, bn_ct::flow::variable}) {
      using modulus = bn_ct::modulus<L>;
      const size_t held = modulus::scratch_limbs(n, flow, 3 * n);
      std::vector<L> work(held + modulus::power_scratch(n, 3 * n * lb, flow) + 4 * n);
      const modulus ctx(ml.data(), n, work.data(), bn_kernels::best<L>(), flow, 3 * n);
      L* more = work.data() + held;
      const mpz_class r = (mpz_class(1) << (n * lb)) % m;
      EXPECT_EQ(value_of_limbs(ctx.one(), n), r) << "R mod m, m = " << m.get_str(16);

      for (size_t xn : {size_t(1), n, 2 * n, 3 * n}) {
        const mpz_class x = random.get_z_bits(xn * lb);
        std::vector<L> xl = limbs_of<L>(x, xn), form(n), back(n);
        ctx.to_form(form.data(), xl.data(), xn);
        EXPECT_EQ(value_of_limbs(form.data(), n), mpz_class(x * r % m)) << "form of " << x.get_str(16) << " mod " << m.get_str(16);
        ctx.from_form(back.data(), form.data());
        EXPECT_EQ(value_of_limbs(back.data(), n), mpz_class(x % m));

        // The power over the x's bits as exponent, and over fewer of them, from the form and
        // from the value (which may end on the value itself in the variable flow).
        const mpz_class base = x % m;
        for (size_t ebits : {xn * lb, xn * lb - 3, size_t(0)}) {
          const mpz_class e = x & ((mpz_class(1) << ebits) - 1);
          mpz_class want;
          mpz_powm(want.get_mpz_t(), base.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
          std::vector<L> out(n);
          ctx.power(out.data(), form.data(), xl.data(), ebits, more);
          ctx.from_form(out.data(), out.data());
          EXPECT_EQ(value_of_limbs(out.data(), n), want) << "power of " << e.get_str(16) << " mod " << m.get_str(16);
          if (xn <= n) {
            const std::vector<L> e_limbs = limbs_of<L>(e, xn);
            ctx.exp(out.data(), xl.data(), xn, e_limbs.data(), ebits, more);
            EXPECT_EQ(value_of_limbs(out.data(), n), want) << "exp of " << e.get_str(16) << " mod " << m.get_str(16);
          }
        }
      }

      // Addition, subtraction, halving and products of reduced values, with the extremes.
      for (const mpz_class& a : {mpz_class(0), mpz_class(m - 1), mpz_class(random.get_z_range(m))}) {
        for (const mpz_class& b : {mpz_class(0), mpz_class(m - 1), mpz_class(random.get_z_range(m))}) {
          const std::vector<L> al = limbs_of<L>(a, n), bl = limbs_of<L>(b, n);
          std::vector<L> out(n);
          bn_ct::mod_add(out.data(), al.data(), bl.data(), ml.data(), n);
          EXPECT_EQ(value_of_limbs(out.data(), n), mpz_class((a + b) % m));
          bn_ct::mod_sub(out.data(), al.data(), bl.data(), ml.data(), n);
          EXPECT_EQ(value_of_limbs(out.data(), n), mpz_class(((a - b) % m + m) % m));
          ctx.mod_mul(out.data(), al.data(), bl.data());
          EXPECT_EQ(value_of_limbs(out.data(), n), mpz_class(a * b % m));
        }
        std::vector<L> out(n), al = limbs_of<L>(a, n);
        bn_ct::mod_half(out.data(), al.data(), ml.data(), n);
        EXPECT_EQ(mpz_class(value_of_limbs(out.data(), n) * 2 % m), a);
        bn_ct::mod_double(out.data(), al.data(), ml.data(), n);
        EXPECT_EQ(value_of_limbs(out.data(), n), mpz_class(2 * a % m));
      }
      }
    }
  }
}

TYPED_TEST(BnCt, InversesAgreeWithGmp) {
  using L = TypeParam;
  constexpr size_t lb = bn_limbs::limb_bits<L>;
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed() + 1));
  for (size_t n : {size_t(1), size_t(3), size_t(8)}) {
    // Fermat's way modulo a prime.
    mpz_class p;
    mpz_nextprime(p.get_mpz_t(), odd_modulus(random, n * lb - 5).get_mpz_t());
    using modulus = bn_ct::modulus<L>;
    std::vector<L> pl = limbs_of<L>(p, n);
    std::vector<L> work(modulus::scratch_limbs(n) + modulus::power_scratch(n, n * lb) + 2 * n);
    const modulus ctx(pl.data(), n, work.data());
    for (const mpz_class& a : {mpz_class(1), mpz_class(p - 1), mpz_class(random.get_z_range(p - 1) + 1)}) {
      std::vector<L> al = limbs_of<L>(a, n), out(n);
      bn_ct::inverse_prime(out.data(), al.data(), ctx, work.data() + modulus::scratch_limbs(n));
      EXPECT_EQ(mpz_class(value_of_limbs(out.data(), n) * a % p), 1) << a.get_str(16) << " mod " << p.get_str(16);
    }

    // The binary way modulo any odd number, for an x longer or shorter than it: coprime, a
    // multiple of it (zero too), and sharing the factor 3 with it.
    for (size_t mn : {size_t(1), n}) {
      for (size_t xn : {size_t(1), 2 * n + 1}) {
        const mpz_class m = odd_modulus(random, mn * lb - 1), m3 = 3 * odd_modulus(random, mn * lb - 3);
        const mpz_class x = random.get_z_bits(xn * lb - 2);
        const std::pair<mpz_class, mpz_class> cases[] = {
            {x, m}, {x / m * m, m}, {mpz_class(0), m}, {x / 3 * 3, m3}, {mpz_class(1), m}};
        for (const auto& [xv, mv] : cases) {
          const std::vector<L> xl = limbs_of<L>(xv, xn), ml = limbs_of<L>(mv, mn);
          std::vector<L> out(mn), scratch(bn_ct::inverse_odd_scratch(xn, mn));
          const L mask = bn_ct::inverse_odd(out.data(), xl.data(), xn, ml.data(), mn, scratch.data());
          mpz_class g;
          mpz_gcd(g.get_mpz_t(), xv.get_mpz_t(), mv.get_mpz_t());
          EXPECT_EQ(mask, g == 1 ? static_cast<L>(~L(0)) : L(0)) << xv.get_str(16) << ", " << mv.get_str(16);
          if (g == 1) {
            EXPECT_EQ(mpz_class(value_of_limbs(out.data(), mn) * xv % mv), 1) << xv.get_str(16) << " mod " << mv.get_str(16);
          }
        }
      }
    }

    // Exact division by an odd e of one or several limbs.
    for (size_t en : {size_t(1), n}) {
      const mpz_class e = odd_modulus(random, en * lb - 7);
      const size_t qn = 2 * n;
      const mpz_class q = random.get_z_bits(qn * lb - en * lb);
      std::vector<L> el = limbs_of<L>(e, en), inverse(qn), work2(4 * qn), out(qn);
      bn_ct::inverse_mod_power_of_two(inverse.data(), el.data(), en, qn, work2.data());
      EXPECT_EQ(mpz_class(value_of_limbs(inverse.data(), qn) * e % (mpz_class(1) << (qn * lb))), 1);
      const std::vector<L> y = limbs_of<L>(q * e, qn);
      bn_ct::divide_exact(out.data(), y.data(), inverse.data(), qn, work2.data());
      EXPECT_EQ(value_of_limbs(out.data(), qn), q);
    }
  }
}


#ifdef TZ_BN_HAVE_IFMA

// The AVX-512 IFMA powers, two at a time, against GMP: at each served size, moduli of every
// shape (all ones, just above a power of two, top bits all ones, random, and far shorter than
// the limbs), with the extreme bases and exponents, each pair two different moduli, bases and
// exponents.
TEST(BnIfma, PairPowersAgreeWithGmp) {
  if (!bn_ifma::available()) GTEST_SKIP() << "this processor lacks AVX-512 IFMA: its powers are not tested";
  using modulus = bn_ct::modulus<uint64_t>;
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed() + 3));
  for (size_t n : {size_t(16), size_t(32)}) {
    ASSERT_TRUE(bn_ifma::serves(n));
    const size_t bits = 64 * n;
    const mpz_class top = mpz_class(1) << bits, half = mpz_class(1) << (bits - 1);
    const std::vector<mpz_class> moduli = {top - 1,
                                           half + 1,
                                           half + 2 * random.get_z_bits(64) + 1,
                                           top - 2 * random.get_z_bits(bits - 8) - 1,
                                           odd_modulus(random, bits),
                                           odd_modulus(random, bits - 1),
                                           odd_modulus(random, bits / 2 + 3),
                                           mpz_class(3)};
    const std::vector<mpz_class> exponents = {0, 1, top - 1, random.get_z_bits(bits), random.get_z_bits(bits - 7)};
    struct job {
      mpz_class m, x, e;
      std::vector<uint64_t> ml, work, form, el;
      std::optional<modulus> ctx;
    };
    auto prepare = [&](job& j) {
      j.ml = limbs_of<uint64_t>(j.m, n);
      j.work.assign(modulus::scratch_limbs(n), 0);
      j.ctx.emplace(j.ml.data(), n, j.work.data(), *bn_kernels::ifma_set());
      const std::vector<uint64_t> xl = limbs_of<uint64_t>(j.x, n);
      j.form.assign(n, 0);
      j.ctx->to_form(j.form.data(), xl.data(), n);
      j.el = limbs_of<uint64_t>(j.e, n);
    };
    ASSERT_TRUE(bn_ct::pair_on_vectors(*bn_kernels::ifma_set(), n));
    std::vector<uint64_t> work(bn_ct::power_pair_scratch(*bn_kernels::ifma_set(), n));
    for (size_t i = 0; i < moduli.size(); ++i) {
      const mpz_class& m = moduli[i];
      const std::vector<mpz_class> bases = {0, 1, m - 1, random.get_z_range(m)};
      for (size_t b = 0; b < bases.size(); ++b) {
        for (size_t k = 0; k < exponents.size(); ++k) {
          job jobs[2];
          jobs[0].m = m;
          jobs[0].x = bases[b];
          jobs[0].e = exponents[k];
          jobs[1].m = moduli[(i + 1 + k) % moduli.size()];
          jobs[1].x = random.get_z_range(jobs[1].m);
          jobs[1].e = exponents[(k + 2) % exponents.size()];
          for (job& j : jobs) prepare(j);
          std::vector<uint64_t> out[2] = {std::vector<uint64_t>(n), std::vector<uint64_t>(n)};
          bn_ct::power_pair(*jobs[0].ctx, out[0].data(), jobs[0].form.data(), jobs[0].el.data(), *jobs[1].ctx,
                            out[1].data(), jobs[1].form.data(), jobs[1].el.data(), work.data());
          for (int h = 0; h < 2; ++h) {
            const job& j = jobs[h];
            mpz_class want;
            mpz_powm(want.get_mpz_t(), j.x.get_mpz_t(), j.e.get_mpz_t(), j.m.get_mpz_t());
            EXPECT_EQ(value_of_limbs(out[h].data(), n), want) << "power " << h << ": " << j.x.get_str(16) << " ^ "
                                                     << j.e.get_str(16) << " mod " << j.m.get_str(16);
          }
        }
      }
    }
  }
}

// The lane kernel's square against its product and GMP at every length, one modulus and two side
// by side: both a a / R mod m, below 2m in 52-bit lanes, for operands up to 2m - 1 (a modulus of
// all-ones limbs makes 2m - 1 nearly all-ones lanes), in place and not.
TEST(BnIfma, SquaresAgreeWithProducts) {
  if (!bn_ifma::available()) GTEST_SKIP() << "this processor lacks AVX-512 IFMA: its squares are not tested";
  const bn_kernels::lane_kernel<uint64_t>& k = *bn_kernels::ifma_set()->lane;
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed() + 7));
  constexpr size_t most = 2 * bn_ifma::lanes(bn_ifma::largest);
  alignas(64) static uint64_t constants[3 * most + 2], a[most], square[most], product[most], in_place[most], thrice[most];
  const mpz_class lane_top = mpz_class(1) << 52;
  const auto lanes_of = [&](uint64_t* out, const mpz_class& x, size_t lanes) {
    mpz_class rest = x;
    for (size_t j = 0; j < lanes; ++j, rest >>= 52) out[j] = mpz_class(rest % lane_top).get_ui();
  };
  const auto value_of_lanes = [&](const uint64_t* in, size_t lanes) {
    mpz_class v;
    for (size_t j = lanes; j-- > 0;) {
      EXPECT_LT(in[j], uint64_t(1) << 52) << "lane " << j;
      v = (v << 52) + mpz_class(static_cast<unsigned long>(in[j]));
    }
    return v;
  };
  for (size_t n = bn_ifma::smallest; n <= bn_ifma::largest; ++n) {
    const size_t L = bn_ifma::limbs52(n), l = k.lanes(n), bits = 64 * n;
    mpz_class r_inverse = mpz_class(1) << (52 * L);
    const mpz_class moduli[3] = {(mpz_class(1) << bits) - 1, odd_modulus(random, bits), odd_modulus(random, bits / 2 + 1)};
    for (size_t i = 0; i < 3; ++i) {
      const mpz_class m[2] = {moduli[i], moduli[(i + 1) % 3]};
      std::vector<mpz_class> operands = {0, 1, 2, m[0] - 1, m[0], m[0] + 1, 2 * m[0] - 2, 2 * m[0] - 1,
                                         random.get_z_range(2 * m[0]), random.get_z_range(2 * m[0])};
      // Single bits, whose lanes are all zero but one, where squares run apart from products.
      if (n <= 16)
        for (size_t bit = 0; mpz_class(mpz_class(1) << bit) < 2 * m[0]; bit += 5 + bit % 13)
          operands.push_back(mpz_class(1) << bit);
      const std::vector<uint64_t> ml[2] = {limbs_of<uint64_t>(m[0], n), limbs_of<uint64_t>(m[1], n)};
      const uint64_t* moduli_limbs[2] = {ml[0].data(), ml[1].data()};
      const uint64_t* none[2] = {nullptr, nullptr};
      for (size_t halves : {size_t(1), size_t(2)}) {
        std::fill(std::begin(constants), std::end(constants), 0);
        k.prepare(constants, moduli_limbs, none, halves, n);
        for (const mpz_class& x0 : operands) {
          const mpz_class x[2] = {x0, random.get_z_range(2 * m[1])};
          std::fill(std::begin(a), std::end(a), 0);
          for (size_t h = 0; h < halves; ++h) lanes_of(a + h * l, x[h], L);
          std::copy(std::begin(a), std::end(a), std::begin(in_place));
          // A value's lanes above its limbs are zero, as in every buffer a power sets up.
          std::fill(std::begin(thrice), std::end(thrice), 0);
          k.sqr(square, a, constants, n, halves, 1);
          k.mul(product, a, a, constants, n, halves);
          k.sqr(in_place, in_place, constants, n, halves, 1);
          // Three squares in one call: the first's result squared twice over.
          k.sqr(thrice, a, constants, n, halves, 3);
          for (size_t h = 0; h < halves; ++h) {
            mpz_class inverse;
            mpz_invert(inverse.get_mpz_t(), r_inverse.get_mpz_t(), m[h].get_mpz_t());
            const mpz_class want = x[h] * x[h] * inverse % m[h];  // a a / R mod m
            const mpz_class want2 = want * want * inverse % m[h], want3 = want2 * want2 * inverse % m[h];
            EXPECT_EQ(mpz_class(value_of_lanes(thrice + h * l, L) % m[h]), want3) << "n = " << n << ", halves " << halves << ", three squares";
            const mpz_class got[3] = {value_of_lanes(square + h * l, L), value_of_lanes(product + h * l, L),
                                      value_of_lanes(in_place + h * l, L)};
            const mpz_class bound = 2 * m[h];
            for (const mpz_class& g : got) {
              const mpz_class reduced = g % m[h];
              EXPECT_LT(g, bound) << "n = " << n << ", halves " << halves << ", x = " << x[h].get_str(16);
              EXPECT_EQ(reduced, want) << "n = " << n << ", halves " << halves << ", x = " << x[h].get_str(16);
            }
          }
        }
      }
    }
  }
}

// Every length the lane kernel serves, with the lengths it rounds up to one of its own, through
// each way onto it: the pair, the fixed window (value to value and form to form) and the sliding
// window with its plain last product; moduli short of their limbs and bases longer than them.
TEST(BnIfma, EveryLengthAgreesWithGmp) {
  if (!bn_ifma::available()) GTEST_SKIP() << "this processor lacks AVX-512 IFMA: its powers are not tested";
  using modulus = bn_ct::modulus<uint64_t>;
  const bn_kernels::set<uint64_t>& ks = *bn_kernels::ifma_set();
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed() + 5));
  std::vector<size_t> lengths;
  for (size_t n = bn_ifma::smallest; n <= bn_ifma::largest; n += n < 50 ? 1 : 7) lengths.push_back(n);
  lengths.push_back(bn_ifma::largest);
  for (size_t n : lengths) {
    ASSERT_TRUE(bn_ifma::serves(n));
    const size_t bits = 64 * n;
    const mpz_class top = mpz_class(1) << bits;
    const mpz_class m[2] = {n % 3 == 0 ? mpz_class(top - 1) : odd_modulus(random, bits - (n % 5) * 13), odd_modulus(random, bits)};
    const mpz_class e[2] = {random.get_z_bits(bits), n % 4 == 0 ? mpz_class(top - 1) : mpz_class(random.get_z_bits(bits - 3))};
    const mpz_class x[2] = {m[0] - 1, random.get_z_range(m[1])};
    std::vector<uint64_t> ml[2], work[2], form[2], el[2], out[2];
    std::optional<modulus> ctx[2];
    for (int h = 0; h < 2; ++h) {
      ml[h] = limbs_of<uint64_t>(m[h], n);
      work[h].assign(modulus::scratch_limbs(n), 0);
      ctx[h].emplace(ml[h].data(), n, work[h].data(), ks);
      const std::vector<uint64_t> xl = limbs_of<uint64_t>(x[h], n);
      form[h].assign(n, 0);
      ctx[h]->to_form(form[h].data(), xl.data(), n);
      el[h] = limbs_of<uint64_t>(e[h], n);
      out[h].assign(n, 0);
    }
    mpz_class want[2];
    for (int h = 0; h < 2; ++h) mpz_powm(want[h].get_mpz_t(), x[h].get_mpz_t(), e[h].get_mpz_t(), m[h].get_mpz_t());
    std::vector<uint64_t> power_work(bn_ct::power_pair_scratch(ks, n) + n);
    bn_ct::power_pair(*ctx[0], out[0].data(), form[0].data(), el[0].data(), *ctx[1], out[1].data(), form[1].data(),
                      el[1].data(), power_work.data());
    for (int h = 0; h < 2; ++h) EXPECT_EQ(value_of_limbs(out[h].data(), n), want[h]) << "pair, n = " << n << ", half " << h;
    // The fixed window, form to form.
    ctx[1]->power(out[1].data(), form[1].data(), el[1].data(), bits, power_work.data());
    ctx[1]->from_form(out[1].data(), out[1].data());
    EXPECT_EQ(value_of_limbs(out[1].data(), n), want[1]) << "power, n = " << n;
    // Value to value, a base longer than the modulus, in both flows; the short public exponent.
    const mpz_class long_base = random.get_z_bits(bits + 100), e_short = 65537;
    const std::vector<uint64_t> bl = limbs_of<uint64_t>(long_base, n + 2);
    for (const mpz_class& ex : {e[0], e_short, mpz_class(1), mpz_class(0)}) {
      mpz_class expected;
      mpz_powm(expected.get_mpz_t(), long_base.get_mpz_t(), ex.get_mpz_t(), m[0].get_mpz_t());
      const std::vector<uint64_t> exl = limbs_of<uint64_t>(ex, n);
      for (bn_ct::flow f : {bn_ct::flow::constant, bn_ct::flow::variable}) {
        // The constant flow runs every bit whatever the exponent: two of them are enough.
        if (f == bn_ct::flow::constant && (ex == 1 || ex == e_short)) continue;
        std::vector<uint64_t> w(modulus::scratch_limbs(n, f, n + 2));
        const modulus mod(ml[0].data(), n, w.data(), ks, f, n + 2);
        std::vector<uint64_t> pw(modulus::power_scratch(n, bits, f) + n);
        mod.exp(out[0].data(), bl.data(), n + 2, exl.data(), bits, pw.data());
        EXPECT_EQ(value_of_limbs(out[0].data(), n), expected)
            << "exp, n = " << n << ", flow " << static_cast<int>(f) << ", e = " << ex.get_str(16);
        // The plain last product: a base of n limbs at most.
        mpz_class expected_short;
        mpz_powm(expected_short.get_mpz_t(), x[1].get_mpz_t(), ex.get_mpz_t(), m[0].get_mpz_t());
        const std::vector<uint64_t> xl = limbs_of<uint64_t>(x[1], n);
        mod.exp(out[0].data(), xl.data(), n, exl.data(), bits, pw.data());
        EXPECT_EQ(value_of_limbs(out[0].data(), n), expected_short) << "exp of n limbs, n = " << n;
      }
    }
  }
}

#endif

#else

TEST(BnCt, AgreesWithGmp) { GTEST_SKIP() << "GMP not found"; }

#endif

}  // namespace
