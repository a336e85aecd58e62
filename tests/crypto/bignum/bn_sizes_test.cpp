// Every length the kernels serve, on every limb path, against GMP and OpenSSL: modular powers for
// moduli of every 64-bit limb count from 8 to 128 (512 to 8192 bits), their bit lengths varied so
// that the top limb is full, one bit short, half empty (an odd count of 32-bit words) or a single
// bit, both ways through the exponent and bn_mont_exp; two powers side by side (RSA's CRT pair)
// at the same lengths; products and squares of every length from 8 to 256 limbs.
//
// The work grows with the cube of the length, so the cases are sampled: every length takes
// exponents of up to a few hundred bits and the edges (0, 1, 2, 3, 65537; bases 0, 1, m - 1, m,
// m + 1, all ones, longer than m, negative); exponents of the modulus's full length run at the
// lengths up to 65 limbs and at some above. The automatic path (the IFMA one where the
// processor has it) takes every case, the scalar paths those of bounded work. A 32-bit build,
// whose tests run emulated, takes every fourth length.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "support/limb_paths.h"
#include "support/misses.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_gmp_support.h"
#include "tests/crypto/bignum/bn_test_support.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/crypto.h>
#endif

namespace {

#ifdef TZ_HAVE_GMP

using bn_internal::limb_path;
using bn_test::Bn;
using bn_test::limbs_of;
using bn_test::record_of;
using bn_test::value_of;
using bn_test::value_of_limbs;
using test_data::LimbPath;

// ---- Paths, oracles and the report of mismatches ----------------------------------------------

// The paths that compute powers differently: the limb width and the kernel set.
std::vector<LimbPath> power_paths() {
  return test_data::distinct_limb_paths(test_data::every_limb_path(), test_data::record_kernels);
}

#ifdef TZ_HAVE_OPENSSL
BIGNUM* openssl_of(const mpz_class& v) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, v.get_str(16).c_str());
  return b;
}
mpz_class from_openssl(const BIGNUM* b) {
  char* text = BN_bn2hex(b);
  mpz_class v(text, 16);
  OPENSSL_free(text);
  return v;
}
#endif

// x^e mod m for x >= 0 and an odd m above 1, by turns from GMP's mpz_powm and mpz_powm_sec and
// OpenSSL's BN_mod_exp_mont_consttime, so that every size meets each.
mpz_class oracle_power(const mpz_class& x, const mpz_class& e, const mpz_class& m, size_t turn) {
  mpz_class r;
#ifdef TZ_HAVE_OPENSSL
  if (turn % 3 == 2) {
    BIGNUM *bx = openssl_of(x), *be = openssl_of(e), *bm = openssl_of(m), *br = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    EXPECT_EQ(BN_mod_exp_mont_consttime(br, bx, be, bm, ctx, nullptr), 1);
    r = from_openssl(br);
    for (BIGNUM* b : {bx, be, bm, br}) BN_free(b);
    BN_CTX_free(ctx);
    return r;
  }
#endif
  if (turn % 3 == 1 && sgn(e) > 0)
    mpz_powm_sec(r.get_mpz_t(), x.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
  else
    mpz_powm(r.get_mpz_t(), x.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
  return r;
}

// A sweep's check of a record against GMP's number.
void check(test_data::Misses& misses, const bignum* got, const mpz_class& want, const std::string& where) {
  const ::testing::AssertionResult ok = bn_test::equals(got, want);
  misses.check(ok, where, [&] { return std::string(ok.message()); });
}

mpz_class power_of_two(size_t bits) { return mpz_class(1) << bits; }

mpz_class random_bits(gmp_randclass& random, size_t bits) { return bits == 0 ? mpz_class(0) : random.get_z_bits(bits); }

// A number of exactly `bits` bits.
mpz_class exact_bits(gmp_randclass& random, size_t bits) {
  mpz_class v = random_bits(random, bits);
  mpz_setbit(v.get_mpz_t(), bits - 1);
  return v;
}

// An odd modulus of `bits` bits in one of four shapes: random, all ones, just above a power of
// two (every limb but the top and bottom ones zero), and its top half all ones.
mpz_class shaped_modulus(gmp_randclass& random, size_t bits, size_t shape, std::string& name) {
  mpz_class m;
  switch (shape % 4) {
    case 0:
      name = "random";
      m = exact_bits(random, bits);
      break;
    case 1:
      name = "all ones";
      m = power_of_two(bits) - 1;
      break;
    case 2:
      name = "2^(bits - 1) + small";
      m = power_of_two(bits - 1) + random_bits(random, 64);
      break;
    default:
      name = "top half ones";
      m = power_of_two(bits) - 1 - random_bits(random, bits / 2);
      break;
  }
  mpz_setbit(m.get_mpz_t(), 0);
  return m;
}

// ---- Modular powers --------------------------------------------------------------------------

// How far below a whole count of 64-bit limbs a modulus falls, by turns: a full top limb, one bit
// short, half empty (an odd count of 32-bit words), half empty and a bit more, a single bit.
constexpr size_t short_by[] = {0, 1, 31, 32, 33, 63};

// The ways to a power: bn_mod_exp in variable time and constant time, and bn_mont_exp.
enum class way { variable, constant, montgomery };
constexpr way all_ways[] = {way::variable, way::constant, way::montgomery};
const char* name_of(way w) {
  return w == way::variable ? "variable time" : w == way::constant ? "constant time" : "bn_mont_exp";
}

// The power on one path and way; the automatic path through the public routine where there is
// one.
bignum* power(const LimbPath& p, way w, const bignum* x, const bignum* e, const bignum* m, bignum** slot) {
  const bool automatic = p.path == limb_path::automatic;
  switch (w) {
    case way::variable:
      return automatic ? bn_mod_exp(x, e, m, slot) : bn_internal::mod_exp(x, e, m, false, p.path, slot);
    case way::constant:
      return bn_internal::mod_exp(x, e, m, true, p.path, slot);
    case way::montgomery:
      if (automatic) {
        Bn ninv, r, r2;
        if (bn_mont_setup(m, ninv.slot(), r.slot(), r2.slot()) != 0) return nullptr;
        return bn_mont_exp(ninv.get(), r.get(), r2.get(), x, e, m, slot);
      }
      return bn_internal::mont_exp(x, e, m, p.path, slot);
  }
  return nullptr;
}

struct PowerCase {
  std::string what;
  mpz_class base, exponent;
};

// The cases for a modulus m of `bits` bits and n limbs: half the edges, by turns, and random
// exponents whose lengths reach every window width across the lengths; `full` adds exponents of
// the modulus's full length.
std::vector<PowerCase> power_cases(gmp_randclass& random, const mpz_class& m, size_t bits, size_t n, bool full) {
  // Around each window width's edge, for the sliding windows and the fixed one.
  static const size_t lengths[] = {5, 23, 24, 64, 79, 80, 239, 240, 671, 672};
  const size_t l = lengths[n % (sizeof lengths / sizeof lengths[0])];
  const size_t words = (bits + 31) / 32;
  const PowerCase edges[] = {
      {"x ^ 0", random.get_z_range(m), 0},
      {"(longer than m) ^ 1", exact_bits(random, 2 * bits + 13), 1},
      {"(m - 1) ^ 2", m - 1, 2},
      {"(all ones of m's words) ^ 3", power_of_two(32 * words) - 1, 3},
      {"m ^ 65537", m, 65537},
      {"(m + 1) ^ 65537", m + 1, 65537},
      {"-x ^ 65537", -mpz_class(random.get_z_range(m)), 65537},
      {"0 ^ e", 0, exact_bits(random, l)},
      {"1 ^ e", 1, exact_bits(random, l)},
      {"x ^ 1", random.get_z_range(m), 1},
  };
  constexpr size_t edge_count = sizeof edges / sizeof edges[0];
  std::vector<PowerCase> c;
  for (size_t k = 0; k < edge_count / 2; ++k) c.push_back(edges[(2 * n + k) % edge_count]);
  c.push_back({"x ^ (" + std::to_string(l) + " bits)", random.get_z_range(m), exact_bits(random, l)});
  c.push_back({"(longer than m) ^ (" + std::to_string(l % 97 + 2) + " bits)",
               exact_bits(random, bits + 64 * (n % 3) + 1), exact_bits(random, l % 97 + 2)});
  if (full) {
    c.push_back({"x ^ (" + std::to_string(64 * n) + " bits)", random.get_z_range(m), exact_bits(random, 64 * n)});
    if (n <= 65) c.push_back({"(m - 1) ^ (all ones, " + std::to_string(bits) + " bits)", m - 1, power_of_two(bits) - 1});
  }
  return c;
}

struct Modulus {
  size_t bits, n;
  bool full;  // exponents of the full length too
};

// Every limb count from 8 to 128, the bit length varied with it, and the bit lengths that are no
// multiple of 64 of 1000 to 8191. Full-length exponents at every length up to 65 limbs (the CRT
// halves of keys up to 8192 bits and the moduli of keys up to 4096), every eighth above, and 127.
std::vector<Modulus> moduli() {
  std::vector<Modulus> out;
  for (size_t n = 8; n <= 128; ++n) out.push_back({64 * n - short_by[n % 6], n, n <= 65 || n % 8 == 0 || n == 127});
  for (size_t bits : {1000, 1537, 2049, 3071, 4097, 8191}) out.push_back({bits, (bits + 63) / 64, bits <= 4097});
  return out;
}

// The work a path may take on one power, in exponent bits (and the set-up's steps) times limbs
// squared: the automatic path takes every case where it runs 64-bit limbs (the IFMA kernels
// where the processor has them); the other 64-bit paths the full-length exponents up to about
// 2000 bits and shorter ones at every length; 32-bit limbs, some times slower, less (in a 32-bit
// build, the automatic path too). The first two cases of every length run on every path.
double work_allowed(limb_path p) {
  if (test_data::record_kernels(p) == test_data::record_kernels(limb_path::portable)) return 4e5;
  if (p == limb_path::automatic || p == limb_path::ifma) return 1e18;
  return 3e6;
}

TEST(BnSizes, PowersAtEveryModulusLength) {
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed()));
  const std::vector<LimbPath> paths = power_paths();
#ifndef TZ_HAVE_OPENSSL
  std::printf("note: OpenSSL not found: GMP is the only oracle\n");
#endif
  test_data::Misses misses;
  size_t turn = 0, shape = 0;
  for (const Modulus& mod : moduli()) {
    if (!test_data::in_sweep(mod.n)) continue;
    std::string shape_name;
    const mpz_class m = shaped_modulus(random, mod.bits, shape++, shape_name);
    Bn mr = record_of(m);
    const std::vector<PowerCase> cases = power_cases(random, m, mod.bits, mod.n, mod.full);
    for (size_t i = 0; i < cases.size(); ++i) {
      const PowerCase& c = cases[i];
      Bn x = record_of(c.base), e = record_of(c.exponent);
      const double work = i < 2 ? 0 : (32.0 * double(e->length) + 64) * double(mod.n * mod.n);
      std::vector<LimbPath> on;
      for (const LimbPath& p : paths)
        if (work <= work_allowed(p.path)) on.push_back(p);
      if (on.empty()) continue;
      const mpz_class power_of_base = oracle_power(abs(c.base), c.exponent, m, turn++);
      for (way w : all_ways) {
        // bn_mont_exp takes bases below m; with 0 or 1 it works its way through all the same
        // steps as with any other.
        if (w == way::montgomery && (sgn(c.base) < 0 || c.base >= m || (c.base <= 1 && mod.n > 16))) continue;
        // bn_mod_exp (bignum.h): a zero base stays zero, whatever the exponent; otherwise |x|^e
        // mod m, negative for a negative x and an odd e. bn_mont_exp: x^e mod m, 0^0 = 1.
        mpz_class want = power_of_base;
        if (w != way::montgomery && sgn(c.base) == 0) want = 0;
        if (sgn(c.base) < 0 && mpz_odd_p(c.exponent.get_mpz_t())) want = -want;
        for (const LimbPath& p : on) {
          Bn got(power(p, w, x.get(), e.get(), mr.get(), nullptr));
          check(misses, got.get(), want,
                std::to_string(mod.bits) + "-bit modulus (" + std::to_string(mod.n) + " limbs, " + shape_name + "), " +
                    c.what + ", " + p.name + ", " + name_of(w));
        }
      }
    }
  }
}

// ---- Two powers side by side ------------------------------------------------------------------

#ifdef TZ_BN_HAVE_IFMA

// The CRT pair on the IFMA kernel set, at every limb count from 8 to 64 (the halves of keys up
// to 8192 bits) and at lengths up to 128: two different moduli of every shape and bit length,
// bases of 0, 1, m - 1 and random, exponents of all the limbs' bits (0, 1, all ones, random).
// The other sets run the pair as two single powers, which the sweep above and the RSA tests hold.
TEST(BnSizes, PairPowersAtEveryLength) {
  if (!bn_ifma::available()) GTEST_SKIP() << "this processor lacks AVX-512 IFMA: the vector pair is not tested";
  using modulus = bn_ct::modulus<uint64_t>;
  const bn_kernels::set<uint64_t>& ks = *bn_kernels::ifma_set();
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(test_data::test_seed() + 1));
  test_data::Misses misses;
  std::vector<size_t> lengths;
  for (size_t n = 8; n <= 64; ++n) lengths.push_back(n);
  for (size_t n : {65, 72, 80, 96, 127, 128}) lengths.push_back(n);
  size_t turn = 0;
  for (size_t n : lengths) {
    struct job {
      std::string what;
      mpz_class m, x, e;
      std::vector<uint64_t> ml, work, form, el;
      std::optional<modulus> ctx;
    };
    job jobs[2];
    const size_t limb_bits = 64 * n;
    for (size_t h = 0; h < 2; ++h) {
      job& j = jobs[h];
      std::string shape_name;
      const size_t bits = limb_bits - short_by[(n + 3 * h) % 6];
      j.m = shaped_modulus(random, bits, n + h, shape_name);
      const mpz_class bases[] = {random.get_z_range(j.m), 0, 1, j.m - 1};
      const mpz_class exponents[] = {random_bits(random, limb_bits), power_of_two(limb_bits) - 1, 0, 1,
                                     random_bits(random, limb_bits)};
      const size_t pick = n / 2 + h;
      j.x = bases[pick % 4];
      j.e = exponents[pick % 5];
      j.what = std::to_string(bits) + "-bit " + shape_name + " modulus, base " + std::to_string(pick % 4) +
               ", exponent " + std::to_string(pick % 5);
      j.ml = limbs_of<uint64_t>(j.m, n);
      j.work.assign(modulus::scratch_limbs(n), 0);
      j.ctx.emplace(j.ml.data(), n, j.work.data(), ks);
      const std::vector<uint64_t> xl = limbs_of<uint64_t>(j.x, n);
      j.form.assign(n, 0);
      j.ctx->to_form(j.form.data(), xl.data(), n);
      j.el = limbs_of<uint64_t>(j.e, n);
    }
    std::vector<uint64_t> work(bn_ct::power_pair_scratch(ks, n));
    std::vector<uint64_t> out[2] = {std::vector<uint64_t>(n), std::vector<uint64_t>(n)};
    bn_ct::power_pair(*jobs[0].ctx, out[0].data(), jobs[0].form.data(), jobs[0].el.data(), *jobs[1].ctx, out[1].data(),
                      jobs[1].form.data(), jobs[1].el.data(), work.data());
    for (size_t h = 0; h < 2; ++h) {
      const job& j = jobs[h];
      const mpz_class got = value_of_limbs(out[h].data(), n), want = oracle_power(j.x, j.e, j.m, turn++);
      misses.check(got == want, std::to_string(n) + " limbs, half " + std::to_string(h) + ": " + j.what,
                   [&] { return "got " + got.get_str(16) + ", expected " + want.get_str(16); });
    }
  }
}

#else

TEST(BnSizes, PairPowersAtEveryLength) { GTEST_SKIP() << "no AVX-512 IFMA kernels in this build"; }

#endif

// ---- Products and squares ---------------------------------------------------------------------

// Every length from 16 to 512 words (8 to 256 limbs) and some to 2048: a b of equal lengths
// (Karatsuba's from its threshold on), a a, and a b with b a half, one word short and a word.
// The operands are random or all ones, which drives every carry.
TEST(BnSizes, ProductsAndSquaresAtEveryLength) {
  std::mt19937_64 rng(test_data::test_seed() + 2);
  test_data::Misses misses;
  std::vector<int> lengths;
  for (int w = 16; w <= 512; ++w) lengths.push_back(w);
  for (int w : {600, 767, 768, 1023, 1024, 1025, 1536, 2047, 2048}) lengths.push_back(w);
  const auto operand = [&](int words, bool ones) {
    std::vector<uint32_t> v(static_cast<size_t>(words));
    for (uint32_t& x : v) x = ones ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
    v.back() |= 1u << (rng() % 32);
    return v;
  };
  for (int w : lengths) {
    const bool ones = w % 5 == 0;
    const std::vector<uint32_t> a_words = operand(w, ones);
    Bn a = bn_test::from_words(0, a_words);
    const mpz_class av = value_of(a.get());
    const int partner[] = {w, w - 1, (w + 1) / 2, 1};
    for (int bw : partner) {
      Bn b = bn_test::from_words(int(rng() & 1), operand(bw, ones && bw == w));
      const mpz_class bv = value_of(b.get());
      for (const bn_test::Path& p : bn_test::limb_paths()) {
        const std::string where = std::to_string(w) + " x " + std::to_string(bw) + " words, " + p.name;
        Bn ab(bn_test::mul(p, a.get(), b.get(), nullptr));
        check(misses, ab.get(), av * bv, where);
        if (bw == w) {
          Bn aa(bn_test::mul(p, a.get(), a.get(), nullptr));
          check(misses, aa.get(), av * av, where + ", square");
        }
      }
    }
  }
}

#else

TEST(BnSizes, PowersAtEveryModulusLength) { GTEST_SKIP() << "GMP not found"; }
TEST(BnSizes, PairPowersAtEveryLength) { GTEST_SKIP() << "GMP not found"; }
TEST(BnSizes, ProductsAndSquaresAtEveryLength) { GTEST_SKIP() << "GMP not found"; }

#endif

}  // namespace
