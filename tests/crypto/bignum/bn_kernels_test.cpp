// The processor-specific kernel sets against the portable set, which the differential tests hold
// to GMP: every routine of the set at every size from 1 to 80 limbs, on random limbs and on the
// extremes that drive every carry (all-ones limbs, zeros, single bits), the Montgomery routines
// also with the result in place of an operand, a at m - 1 and b at B^n - 1.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/kernels/bn_ifma_mul.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "support/test_data.h"

#ifdef TZ_BN_HAVE_WIDE

namespace {

using limb = uint64_t;
using limbs = std::vector<limb>;
const bn_kernels::set<limb>& portable = bn_kernels::portable_set<limb>;

constexpr size_t most = 80;

enum class shape { random, ones, zeros, single_bits, sparse };
constexpr shape shapes[] = {shape::random, shape::ones, shape::zeros, shape::single_bits, shape::sparse};

limbs operand(std::mt19937_64& rng, size_t n, shape s) {
  limbs v(n);
  for (limb& x : v) {
    switch (s) {
      case shape::random: x = rng(); break;
      case shape::ones: x = ~limb(0); break;
      case shape::zeros: x = 0; break;
      case shape::single_bits: x = limb(1) << (rng() % 64); break;
      case shape::sparse: x = rng() % 4 == 0 ? rng() : rng() % 2 == 0 ? ~limb(0) : 0; break;
    }
  }
  return v;
}

std::string hex(const limbs& v) { return test_data::hex(reinterpret_cast<const uint8_t*>(v.data()), 8 * v.size()); }

// The sets this processor runs besides the portable one.
std::vector<const bn_kernels::set<limb>*> fast_sets() {
  std::vector<const bn_kernels::set<limb>*> s;
  if (bn_kernels::adx_set() != nullptr) s.push_back(bn_kernels::adx_set());
  if (bn_kernels::ifma_set() != nullptr) s.push_back(bn_kernels::ifma_set());
  return s;
}

#define TZ_NEED_FAST_SETS()                                                                        \
  if (fast_sets().empty()) GTEST_SKIP() << "this processor lacks BMI2 and ADX: only the portable " \
                                           "set runs"

// The lengths of b tried against an a of na limbs: the short ones, and around half and all of na.
std::vector<size_t> partner_lengths(size_t na) {
  std::vector<size_t> out;
  for (size_t nb : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), na / 2, na / 2 + 1, na - 1, na})
    if (nb >= 1 && nb <= na && (out.empty() || nb > out.back())) out.push_back(nb);
  return out;
}

TEST(BnKernels, ProductsAndRowsMatchPortable) {
  TZ_NEED_FAST_SETS();
  std::mt19937_64 rng(test_data::test_seed());
  for (const auto* ks : fast_sets()) {
    for (size_t na = 1; na <= most; ++na) {
      for (shape sa : shapes) {
        const limbs a = operand(rng, na, sa);
        limbs want(2 * na, 0x5a5a), got(2 * na, 0xa5a5);
        portable.sqr_basecase(want.data(), a.data(), na);
        ks->sqr_basecase(got.data(), a.data(), na);
        ASSERT_EQ(hex(got), hex(want)) << ks->name << " sqr, n " << na << " a " << hex(a);
        for (size_t nb : partner_lengths(na)) {
          for (shape sb : shapes) {
            const limbs b = operand(rng, nb, sb);
            want.assign(na + nb, 0x5a5a);
            got.assign(na + nb, 0xa5a5);
            portable.mul_basecase(want.data(), a.data(), na, b.data(), nb);
            ks->mul_basecase(got.data(), a.data(), na, b.data(), nb);
            ASSERT_EQ(hex(got), hex(want)) << ks->name << " mul " << na << "x" << nb << " a " << hex(a) << " b "
                                           << hex(b);
          }
        }
        for (shape sr : shapes) {
          const limbs r = operand(rng, na, sr);
          for (limb b : {limb(0), limb(1), ~limb(0), static_cast<limb>(rng())}) {
            for (auto row : {&bn_kernels::set<limb>::addmul_1, &bn_kernels::set<limb>::submul_1}) {
              const char* name = row == &bn_kernels::set<limb>::addmul_1 ? " addmul_1" : " submul_1";
              want = r;
              got = r;
              const limb want_carry = (portable.*row)(want.data(), a.data(), na, b);
              const limb got_carry = (ks->*row)(got.data(), a.data(), na, b);
              ASSERT_EQ(hex(got), hex(want)) << ks->name << name << ", n " << na << " a " << hex(a) << " b " << b;
              ASSERT_EQ(got_carry, want_carry) << ks->name << name << ", n " << na << " a " << hex(a) << " b " << b;
            }
          }
          // Sums and differences, the second into the first operand.
          for (auto op : {&bn_kernels::set<limb>::add_n, &bn_kernels::set<limb>::sub_n}) {
            limbs want_sum(na), got_sum(na), in_place = a;
            const limb want_carry = (portable.*op)(want_sum.data(), a.data(), r.data(), na);
            const limb got_carry = (ks->*op)(got_sum.data(), a.data(), r.data(), na);
            const limb in_place_carry = (ks->*op)(in_place.data(), in_place.data(), r.data(), na);
            const std::string what = std::string(ks->name) +
                                     (op == &bn_kernels::set<limb>::add_n ? " add_n" : " sub_n") + ", n " +
                                     std::to_string(na) + " a " + hex(a) + " b " + hex(r);
            ASSERT_EQ(hex(got_sum), hex(want_sum)) << what;
            ASSERT_EQ(hex(in_place), hex(want_sum)) << what << ", in place";
            ASSERT_EQ(got_carry, want_carry) << what;
            ASSERT_EQ(in_place_carry, want_carry) << what << ", in place";
          }
        }
      }
    }
  }
}

// The IFMA products over the lengths where they convert their operands whole or in pieces, and
// those where the set leaves the work to the rows: to 300 limbs, the set's slots and the vector
// routines themselves (which the slots skip for short operands) against the portable set, on
// random limbs and on the all-ones and sparse ones that drive every carry; b may be a itself.
// Guard limbs on both sides of r must keep their values.
#ifdef TZ_BN_HAVE_IFMA
// r[0 .. n) written by `form` between guard limbs, all in hex; the guards must keep their value.
template <typename Form>
std::string guarded(size_t n, Form&& form) {
  constexpr size_t guard = 16;
  limbs r(guard + n + guard, 0x5a5aa5a55a5aa5a5);
  form(r.data() + guard);
  return hex(r);
}

TEST(BnKernels, IfmaProductsMatchPortable) {
  if (bn_kernels::ifma_set() == nullptr) GTEST_SKIP() << "this processor lacks AVX-512 IFMA: its products do not run";
  const bn_kernels::set<limb>& ks = *bn_kernels::ifma_set();
  std::mt19937_64 rng(test_data::test_seed());
  struct {
    const char* name;
    void (*mul)(limb*, const limb*, size_t, const limb*, size_t);
    void (*sqr)(limb*, const limb*, size_t);
  } const forms[] = {{"ifma set", ks.mul_basecase, ks.sqr_basecase},
                     {"vectors", &bn_ifma::mul_vectors, &bn_ifma::sqr_vectors}};
  for (size_t na = 1; na <= 300; ++na) {
    std::vector<size_t> nbs = partner_lengths(na);
    for (size_t nb : {size_t(7), size_t(8), size_t(9), size_t(13), size_t(16), size_t(127), size_t(128), size_t(129)})
      if (nb < na) nbs.push_back(nb);
    for (shape sa : {shape::random, shape::ones, shape::sparse}) {
      const limbs a = operand(rng, na, sa);
      const std::string want_sqr = guarded(2 * na, [&](limb* r) { portable.sqr_basecase(r, a.data(), na); });
      for (const auto& f : forms) {
        ASSERT_EQ(guarded(2 * na, [&](limb* r) { f.sqr(r, a.data(), na); }), want_sqr)
            << f.name << " sqr, n " << na << " a " << hex(a);
        ASSERT_EQ(guarded(2 * na, [&](limb* r) { f.mul(r, a.data(), na, a.data(), na); }), want_sqr)
            << f.name << " mul by itself, n " << na << " a " << hex(a);
      }
      for (size_t nb : nbs) {
        for (shape sb : {shape::random, shape::ones, shape::sparse}) {
          const limbs b = operand(rng, nb, sb);
          const std::string want =
              guarded(na + nb, [&](limb* r) { portable.mul_basecase(r, a.data(), na, b.data(), nb); });
          for (const auto& f : forms)
            ASSERT_EQ(guarded(na + nb, [&](limb* r) { f.mul(r, a.data(), na, b.data(), nb); }), want)
                << f.name << " mul " << na << "x" << nb << " a " << hex(a) << " b " << hex(b);
        }
      }
    }
  }
}

#else
TEST(BnKernels, IfmaProductsMatchPortable) { GTEST_SKIP() << "no AVX-512 IFMA kernels in this build"; }
#endif

// A number below m: the operand shifted down until it is.
limbs below(limbs v, const limbs& m) {
  auto less = [&] {
    for (size_t i = m.size(); i-- > 0;)
      if (v[i] != m[i]) return v[i] < m[i];
    return false;
  };
  while (!less()) {
    for (size_t i = 0; i < v.size(); ++i) v[i] = (v[i] >> 1) | (i + 1 < v.size() ? v[i + 1] << 63 : 0);
  }
  return v;
}

TEST(BnKernels, MontgomeryMatchesPortable) {
  TZ_NEED_FAST_SETS();
  std::mt19937_64 rng(test_data::test_seed());
  for (const auto* ks : fast_sets()) {
    for (size_t n = 1; n <= most; ++n) {
      // Random odd moduli, one with its top limb all ones, one of all ones, one of one bit above
      // a zero top limb.
      std::vector<limbs> moduli = {operand(rng, n, shape::random), operand(rng, n, shape::random),
                                   operand(rng, n, shape::ones), operand(rng, n, shape::zeros)};
      moduli[1][n - 1] = ~limb(0);
      moduli[3][n > 1 ? n - 2 : 0] = limb(1) << 63;
      for (limbs& m : moduli) {
        m[0] |= 1;
        const limb k = bn_limbs::negated_inverse(m[0]);
        limbs m_minus_1 = m;
        m_minus_1[0] ^= 1;
        std::vector<limbs> values = {m_minus_1, limbs(n, 0)};
        for (shape s : shapes) values.push_back(below(operand(rng, n, s), m));
        for (size_t i = 0; i < values.size(); ++i) {
          const limbs& a = values[i];
          // b may be any value below B^n when a b < m B^n: m - 1 times all ones.
          const limbs& b = i == 0 ? limbs(n, ~limb(0)) : values[(i + 2) % values.size()];
          for (bool constant_time : {true, false}) {
            limbs want(n), tmp(bn_kernels::mont_tmp_limbs(n));
            portable.mont_mul(want.data(), a.data(), b.data(), m.data(), n, k, constant_time, tmp.data());
            // Into a fresh result, then in place of a and of b.
            limbs got(n, 0xa5a5), in_a = a, in_b = b;
            ks->mont_mul(got.data(), a.data(), b.data(), m.data(), n, k, constant_time, tmp.data());
            ks->mont_mul(in_a.data(), in_a.data(), b.data(), m.data(), n, k, constant_time, tmp.data());
            ks->mont_mul(in_b.data(), a.data(), in_b.data(), m.data(), n, k, constant_time, tmp.data());
            const std::string what = std::string(ks->name) + ", n " + std::to_string(n) + " m " + hex(m) + " a " +
                                     hex(a) + " b " + hex(b) + (constant_time ? " constant time" : "");
            ASSERT_EQ(hex(got), hex(want)) << "mont_mul " << what;
            ASSERT_EQ(hex(in_a), hex(want)) << "mont_mul into a, " << what;
            ASSERT_EQ(hex(in_b), hex(want)) << "mont_mul into b, " << what;

            portable.mont_sqr(want.data(), a.data(), m.data(), n, k, constant_time, tmp.data());
            ks->mont_sqr(got.data(), a.data(), m.data(), n, k, constant_time, tmp.data());
            in_a = a;
            ks->mont_sqr(in_a.data(), in_a.data(), m.data(), n, k, constant_time, tmp.data());
            ASSERT_EQ(hex(got), hex(want)) << "mont_sqr " << what;
            ASSERT_EQ(hex(in_a), hex(want)) << "mont_sqr into a, " << what;
          }
        }
      }
    }
  }
}

}  // namespace

#else

TEST(BnKernels, ProductsAndRowsMatchPortable) { GTEST_SKIP() << "no 64-bit limbs in this build: no kernel sets"; }

#endif
