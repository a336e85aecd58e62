// Modular exponentiation and Montgomery arithmetic on hand-picked cases: the shortcuts, signs,
// slot forms and errors of bn_mod_exp on every limb path and both ways through the exponent, the
// Montgomery constants, and the word routines against a plain reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_internal::limb_path;
using bn_test::Bn;
using bn_test::holds;
using bn_test::length_of;
using bn_test::limb_paths;
using bn_test::make;
using bn_test::Path;
using bn_test::show;

// bn_mod_exp on one path and one way through the exponent; the public routine is the
// variable-time way on the automatic path.
struct Way {
  limb_path path;
  bool constant_time;
  std::string name;
};

std::vector<Way> ways() {
  std::vector<Way> w;
  for (const Path& p : limb_paths())
    for (bool ct : {false, true})
      if (!(p.path == limb_path::automatic && ct))
        w.push_back({p.path, ct, std::string(p.name) + (ct ? ", constant time" : "")});
  return w;
}

bignum* mod_exp(const Way& w, const bignum* base, const bignum* exponent, const bignum* modulus, bignum** slot) {
  if (w.path == limb_path::automatic) return bn_mod_exp(base, exponent, modulus, slot);
  return bn_internal::mod_exp(base, exponent, modulus, w.constant_time, w.path, slot);
}

TEST(BnModExp, KnownPowers) {
  struct Case {
    const char* base;
    const char* exponent;
    const char* modulus;  // null: the exact power
    const char* result;
  };
  // Hex throughout: 4^13 mod 497 = 445 (0x1bd); 2^10 = 1024.
  const Case cases[] = {
      {"4", "d", "1f1", "1bd"},
      {"2", "a", nullptr, "400"},
      {"7", "0", "1f1", "1"},
      {"0", "0", "1f1", "0"},        // a zero base is returned as it is
      {"0", "5", nullptr, "0"},
      {"1", "ffffffffffffffffff", nullptr, "1"},
      {"-1", "2", "7", "1"},
      {"-1", "3", "7", "-1"},
      {"-1", "123456789", nullptr, "-1"},  // a unit base never grows, whatever the exponent
      {"-2", "3", "7", "-1"},        // -8 truncated by 7 keeps the base's sign
      {"-2", "3", "8", "0"},         // a zero result is never negative
      {"-3", "3", "a", "-7"},        // even modulus: -27 rem 10
      {"1f0", "1", "1f1", "1f0"},    // exponent one below the modulus: the base itself
      {"1f2", "1", "1f1", "1"},      // at or above it: reduced
      {"-1f2", "1", "1f1", "-1f2"},  // negative base with exponent one: unreduced
      {"1f1", "2", "1f1", "0"},
      {"5", "3", "1", "0"},
      {"-3", "5", nullptr, "-f3"},
      {"ffffffff", "2", nullptr, "fffffffe00000001"},
      {"123456789abcdef", "10001", "fedcba9876543210fedcba9876543211", "7fc001f9e73b0e321da353eeed705601"},
      // Results shorter than the modulus, which must not size the result's record.
      {"2", "3", "1000000000000000d", "8"},  // 2^64 + 13
      {"-2", "3", "1000000000000000d", "-8"},
      {"ffffffff", "2", "1000000000000000000000001", "fffffffe00000001"},
      {"3", "2", "9", "0"},
      {"2", "3", "10000000000000000", "8"},
      // Odd exponents whose last window is the base alone, with bases at or above the modulus
      // (unreduced, of its length), longer than it, and m - 1.
      {"1f6", "3", "1f1", "7d"},
      {"ffffffffffffffffffffffffffffffff", "10001", "fedcba9876543210fedcba9876543211",
       "59e8d1406f5076c1fffcc779c29931ac"},
      {"ffffffffffffffffffffffffffffffff", "3", "fedcba9876543210fedcba9876543211",
       "2f67f665b9a6afbd6bcf707ad61e87aa"},
      {"ffffffffffffffffffffffffffffffffffffffff", "10001", "fedcba9876543210fedcba9876543211",
       "6acd25e22bc5254a5d9f126e5c9439df"},
      {"fedcba9876543210fedcba9876543210", "10001", "fedcba9876543210fedcba9876543211",
       "fedcba9876543210fedcba9876543210"},
  };
  for (const Way& w : ways()) {
    for (const Case& c : cases) {
      const std::string what =
          w.name + ": " + c.base + " ^ " + c.exponent + " mod " + (c.modulus ? c.modulus : "none");
      Bn base = make(c.base), exponent = make(c.exponent);
      Bn modulus = c.modulus ? make(c.modulus) : Bn();
      Bn r(mod_exp(w, base.get(), exponent.get(), modulus.get(), nullptr));
      EXPECT_TRUE(holds(r.get(), c.result)) << what;
      // A slot with room for exactly the result keeps its record.
      Bn slot = make("0", length_of(c.result));
      const bignum* held = slot.get();
      EXPECT_EQ(mod_exp(w, base.get(), exponent.get(), modulus.get(), slot.slot()), held) << what;
      EXPECT_TRUE(holds(slot.get(), c.result)) << what;
    }
  }
}

TEST(BnModExp, SlotHoldingBaseOrExponent) {
  const char* modulus_hex = "fedcba9876543210fedcba9876543211";
  struct Case {
    const char* base;
    const char* exponent;
  };
  // The last two are shortcuts (exponent one, base one); the second has an even modulus.
  const Case cases[] = {{"123456789abcdef", "10001"}, {"-abcdef", "123456789"}, {"deadbeef", "1"}, {"1", "77"}};
  for (const Way& w : ways()) {
    for (const char* m_hex : {modulus_hex, "fedcba9876543210fedcba9876543210"}) {
      Bn modulus = make(m_hex);
      for (const Case& c : cases) {
        Bn base = make(c.base, 8), exponent = make(c.exponent, 8);
        Bn expect(mod_exp(w, base.get(), exponent.get(), modulus.get(), nullptr));
        ASSERT_TRUE(expect.get());
        Bn in_base = make(c.base, 8), in_exponent = make(c.exponent, 8);
        const bignum* base_record = in_base.get();
        const bignum* exponent_record = in_exponent.get();
        EXPECT_EQ(mod_exp(w, in_base.get(), exponent.get(), modulus.get(), in_base.slot()), base_record) << w.name;
        EXPECT_TRUE(holds(in_base.get(), show(expect.get()))) << w.name << ": slot holding the base, " << c.base;
        EXPECT_EQ(mod_exp(w, base.get(), in_exponent.get(), modulus.get(), in_exponent.slot()), exponent_record);
        EXPECT_TRUE(holds(in_exponent.get(), show(expect.get()))) << w.name << ": slot holding the exponent";
      }
    }
  }
}

TEST(BnModExp, Errors) {
  Bn two = make("2"), minus_one = make("-1"), modulus = make("1f1"), zero = make("0");
  Bn big_exponent = make("10000000");  // 2 has 2 bits: 2 x 2^28 bits reaches 2^29
  Bn slot = make("1234");
  const bignum* held = slot.get();
  struct Case {
    const bignum* base;
    const bignum* exponent;
    const bignum* modulus;
    int code;
  };
  const Case cases[] = {
      {two.get(), minus_one.get(), modulus.get(), CRYPTO_ERR_NEGATIVE_EXPONENT},
      {two.get(), big_exponent.get(), nullptr, CRYPTO_ERR_POWER_TOO_LARGE},
      {two.get(), two.get(), zero.get(), CRYPTO_ERR_DIVISION_BY_ZERO},
  };
  for (const Case& c : cases) {
    seams::clear_errors();
    EXPECT_EQ(bn_mod_exp(c.base, c.exponent, c.modulus, slot.slot()), nullptr);
    EXPECT_EQ(seams::errors(), std::vector<int>{c.code});
    EXPECT_EQ(slot.get(), held);
    EXPECT_TRUE(holds(slot.get(), "1234"));
  }
  // An exponent of two words is refused before anything is sized, unless the base is a unit.
  Bn two_words = make("100000000"), minus = make("-1");
  seams::clear_errors();
  EXPECT_EQ(bn_mod_exp(two.get(), two_words.get(), nullptr, nullptr), nullptr);
  EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_POWER_TOO_LARGE});
  Bn unit(bn_mod_exp(minus.get(), two_words.get(), nullptr, nullptr));
  EXPECT_TRUE(holds(unit.get(), "1"));
}

// A 41-bit exponent of all ones takes the precomputed cube on the division path (even modulus);
// the engine (odd modulus) has its own windows. Both must agree with plain square-and-multiply.
TEST(BnModExp, LongExponentOfOnes) {
  Bn exponent = make("1ffffffffff");
  for (const char* m_hex : {"fedcba9876543210fedcba9876543210", "fedcba9876543210fedcba9876543211"}) {
    Bn base = make("123456789abcdef0123"), modulus = make(m_hex);
    // Square-and-multiply by hand with bn_mul and bn_div.
    Bn acc = make("1");
    for (int i = 40; i >= 0; --i) {
      Bn square(bn_mul(acc.get(), acc.get(), nullptr));
      ASSERT_TRUE(bn_div(square.get(), modulus.get(), nullptr, acc.slot()));
      Bn product(bn_mul(acc.get(), base.get(), nullptr));
      ASSERT_TRUE(bn_div(product.get(), modulus.get(), nullptr, acc.slot()));
    }
    for (const Way& w : ways()) {
      Bn r(mod_exp(w, base.get(), exponent.get(), modulus.get(), nullptr));
      EXPECT_TRUE(holds(r.get(), show(acc.get()))) << w.name << " mod " << m_hex;
    }
  }
}

TEST(BnMont, Constants) {
  struct Case {
    const char* n;
    const char* r;
    const char* r2;
    const char* ninv;
  };
  const Case cases[] = {
      {"7", "4", "2", "b6db6db7"},  // 3067833783
      {"1f1", "97", "1b4", nullptr},  // 497: r = 151, r2 = 436
  };
  for (const Case& c : cases) {
    Bn n = make(c.n), ninv, r, r2;
    ASSERT_EQ(bn_mont_setup(n.get(), ninv.slot(), r.slot(), r2.slot()), 0) << c.n;
    EXPECT_TRUE(holds(r.get(), c.r)) << c.n;
    EXPECT_TRUE(holds(r2.get(), c.r2)) << c.n;
    if (c.ninv) {
      EXPECT_TRUE(holds(ninv.get(), c.ninv)) << c.n;
    }
    EXPECT_EQ(static_cast<uint32_t>(ninv->words[0] * n->words[0]), 1u) << c.n;
  }
  Bn even = make("1f2"), ninv, r, r2;
  seams::clear_errors();
  EXPECT_EQ(bn_mont_setup(even.get(), ninv.slot(), r.slot(), r2.slot()), -1);
  EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_NO_INVERSE});
}

TEST(BnMont, ExpAgreesWithModExp) {
  std::mt19937_64 rng(test_data::test_seed());
  for (int trial = 0; trial < 40; ++trial) {
    const int words = 1 + int(rng() % 12);
    std::vector<uint32_t> nw(static_cast<size_t>(words)), bw(static_cast<size_t>(words)),
        ew(static_cast<size_t>(1 + rng() % 4));
    for (auto& x : nw) x = uint32_t(rng());
    for (auto& x : bw) x = uint32_t(rng());
    for (auto& x : ew) x = uint32_t(rng());
    nw[0] |= 1;
    nw.back() |= 1;
    Bn n = bn_test::from_words(0, nw), base = bn_test::from_words(0, bw), exponent = bn_test::from_words(0, ew);
    Bn ninv, r, r2;
    ASSERT_EQ(bn_mont_setup(n.get(), ninv.slot(), r.slot(), r2.slot()), 0);
    Bn expect(bn_mod_exp(base.get(), exponent.get(), n.get(), nullptr));
    if (bn_cmp(base.get(), n.get()) >= 0) continue;  // the shortcut would leave it unreduced
    Bn got(bn_mont_exp(ninv.get(), r.get(), r2.get(), base.get(), exponent.get(), n.get(), nullptr));
    EXPECT_TRUE(holds(got.get(), show(expect.get()))) << "n " << show(n.get()) << " base " << show(base.get())
                                                      << " exponent " << show(exponent.get());
    // r is the Montgomery form of one: x r / R = x.
    const std::vector<uint32_t> x = bn_test::words_of(got.get(), nw.size()), rw = bn_test::words_of(r.get(), nw.size());
    std::vector<uint32_t> out(nw.size());
    words_mont_mul(out.data(), x.data(), rw.data(), n->words, words, ninv->words[0]);
    EXPECT_EQ(out, x) << "x r / R for n " << show(n.get());
  }
  Bn n = make("1f1"), ninv, r, r2;
  ASSERT_EQ(bn_mont_setup(n.get(), ninv.slot(), r.slot(), r2.slot()), 0);
  struct Case {
    const char* base;
    const char* exponent;
    const char* result;
  };
  for (const Case& c : {Case{"4", "d", "1bd"}, Case{"4", "0", "1"}, Case{"0", "5", "0"}, Case{"0", "0", "1"}}) {
    Bn base = make(c.base), exponent = make(c.exponent);
    Bn got(bn_mont_exp(ninv.get(), r.get(), r2.get(), base.get(), exponent.get(), n.get(), nullptr));
    EXPECT_TRUE(holds(got.get(), c.result)) << c.base << " ^ " << c.exponent;
  }
}

// words_mont_mul against x y 2^(-32 count) mod n computed with the record routines, on moduli
// whose words push the 33-bit carries to their limits.
TEST(BnMont, WordProductAgainstRecords) {
  std::mt19937_64 rng(test_data::test_seed());
  for (int trial = 0; trial < 200; ++trial) {
    const int count = 1 + int(rng() % 9);
    const size_t size = static_cast<size_t>(count);
    std::vector<uint32_t> nw(size), xw(size), yw(size), out(size);
    const bool ones = trial % 3 == 0;
    for (auto& v : nw) v = ones ? 0xFFFFFFFFu : uint32_t(rng());
    nw[0] |= 1;
    if (nw.back() == 0) nw.back() = 1;
    Bn n = bn_test::from_words(0, nw);
    for (auto* v : {&xw, &yw}) {
      for (auto& w : *v) w = uint32_t(rng());
      Bn value = bn_test::from_words(0, *v), rem;
      bn_div(value.get(), n.get(), nullptr, rem.slot());
      *v = bn_test::words_of(rem.get(), v->size());
    }
    Bn ninv, r, r2;
    ASSERT_EQ(bn_mont_setup(n.get(), ninv.slot(), r.slot(), r2.slot()), 0);
    words_mont_mul(out.data(), xw.data(), yw.data(), nw.data(), count, ninv->words[0]);
    // out R = x y mod n, with R mod n = r.
    Bn x = bn_test::from_words(0, xw), y = bn_test::from_words(0, yw), o = bn_test::from_words(0, out);
    Bn xy(bn_mul(x.get(), y.get(), nullptr)), o_r(bn_mul(o.get(), r.get(), nullptr)), lhs, rhs;
    bn_div(xy.get(), n.get(), nullptr, lhs.slot());
    bn_div(o_r.get(), n.get(), nullptr, rhs.slot());
    EXPECT_TRUE(holds(rhs.get(), show(lhs.get()))) << "n " << show(n.get()) << " x " << show(x.get()) << " y "
                                                   << show(y.get());
    EXPECT_LT(bn_cmp(o.get(), n.get()), 0);
  }
}

TEST(BnMont, WordCompareAndSubtract) {
  const uint32_t a[] = {5, 0, 7}, b[] = {6, 0, 7}, c[] = {0, 1, 0};
  EXPECT_EQ(words_cmp(a, b, 3), -1);
  EXPECT_EQ(words_cmp(b, a, 3), 1);
  EXPECT_EQ(words_cmp(a, a, 3), 0);
  EXPECT_EQ(words_cmp(a, b, 0), 0);
  uint32_t d[] = {5, 0, 7};
  EXPECT_EQ(words_sub(d, c, 3), 0);  // borrows through word 0 into word 1
  EXPECT_EQ(d[0], 5u);
  EXPECT_EQ(d[1], 0xFFFFFFFFu);
  EXPECT_EQ(d[2], 6u);
  uint32_t e[] = {5, 0, 7};
  EXPECT_EQ(words_sub(e, b, 3), -1);
  EXPECT_EQ(e[0], 0xFFFFFFFFu);
  EXPECT_EQ(e[1], 0xFFFFFFFFu);
  EXPECT_EQ(e[2], 0xFFFFFFFFu);
}

}  // namespace
