// Shifts, random numbers below a bound, and the Euclid routines: edge cases in every slot form
// they allow, the byte source's order and count, and the routines against GMP on random signed
// operands.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_gmp_support.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_test::bytes_drawn;
using bn_test::Bn;
using bn_test::holds;
using bn_test::length_of;
using bn_test::make;
using bn_test::scripted_byte;
using bn_test::show;

using Shift = bignum* (*)(const bignum*, uint32_t, bignum**);

// ---- Shifts ----------------------------------------------------------------------------------

// The shift with no slot; with the slot holding a of room for the result, which must be reused;
// and with the slot holding a of exactly its own length, which a left shift that grows must
// replace without reading a after its release.
void check_shift(const char* name, Shift shift, const std::string& a_hex, uint32_t k, const std::string& want) {
  SCOPED_TRACE(std::string(name) + "(" + a_hex + ", " + std::to_string(k) + ")");
  seams::clear_errors();
  Bn a = make(a_hex);
  Bn fresh(shift(a.get(), k, nullptr));
  EXPECT_TRUE(holds(fresh.get(), want)) << "new record";
  EXPECT_TRUE(holds(a.get(), a_hex)) << "a changed";

  Bn roomy = make(a_hex, std::max(length_of(a_hex), length_of(want)));
  bignum* before = roomy.get();
  EXPECT_EQ(shift(roomy.get(), k, roomy.slot()), before) << "slot holding a with room was replaced";
  EXPECT_TRUE(holds(roomy.get(), want)) << "slot holding a with room";

  Bn tight = make(a_hex);
  bignum* returned = shift(tight.get(), k, tight.slot());
  EXPECT_EQ(returned, tight.get()) << "the record returned is not the one in the slot";
  EXPECT_TRUE(holds(tight.get(), want)) << "slot holding a of its own length";
  EXPECT_TRUE(seams::errors().empty());
}

TEST(BnShift, EdgeCasesInEverySlotForm) {
  struct Case {
    bool left;
    const char* a;
    uint32_t k;
    std::string want;
  };
  const Case cases[] = {
      {false, "-5", 1, "-2"},
      {false, "-1", 1, "0"},
      {false, "100000000", 32, "1"},
      {false, "100000000", 33, "0"},
      {false, "1ffffffff", 1, "ffffffff"},
      {false, "8000000000000000", 35, "10000000"},
      {false, "123456789abcdef0fedcba98", 0, "123456789abcdef0fedcba98"},
      {false, "123456789abcdef0fedcba98", 4, "123456789abcdef0fedcba9"},
      {false, "-123456789abcdef0fedcba98", 36, "-123456789abcdef"},
      {false, "123456789abcdef0fedcba98", 64, "12345678"},
      {false, "123456789abcdef0fedcba98", 96, "0"},
      {false, "-123456789abcdef0fedcba98", 0xFFFFFFFFu, "0"},
      {true, "1", 32, "100000000"},
      {true, "80000000", 1, "100000000"},
      {true, "7fffffff", 1, "fffffffe"},
      {true, "-3", 64, "-30000000000000000"},
      {true, "0", 0xFFFFFFFFu, "0"},
      {true, "-123456789abcdef0fedcba98", 0, "-123456789abcdef0fedcba98"},
      {true, "123456789abcdef0fedcba98", 4, "123456789abcdef0fedcba980"},
      {true, "123456789abcdef0fedcba98", 68, "123456789abcdef0fedcba98" + std::string(17, '0')},
  };
  for (const Case& c : cases) {
    if (c.left)
      check_shift("bn_shift_left", bn_shift_left, c.a, c.k, c.want);
    else
      check_shift("bn_shift_right", bn_shift_right, c.a, c.k, c.want);
  }
}

// A length that no record can hold is refused from the header alone: the record below claims
// more words than it has, and only its length may be read.
TEST(BnShift, LeftShiftBeyondAnyRecordIsRefused) {
  Bn a = make("1");
  Bn held = make("abc");
  bignum* before = held.get();
  a->length = INT32_MAX - 0x7FFFFFF + 1;  // plus the 2^27 - 1 words of the shift is 2^31
  seams::clear_errors();
  EXPECT_EQ(bn_shift_left(a.get(), 0xFFFFFFFFu, held.slot()), nullptr);
  EXPECT_EQ(bn_shift_left(a.get(), 0xFFFFFFE0u, nullptr), nullptr);
  a->length = 1;
  EXPECT_EQ(seams::errors(), (std::vector<int>{-7, -7}));
  EXPECT_EQ(held.get(), before);
  EXPECT_TRUE(holds(held.get(), "abc"));
}

// ---- Random numbers below a bound ------------------------------------------------------------

// The byte source plays its script, then repeats the last byte. It sets every bit above the
// byte, which must be ignored.
void play(test_data::Bytes bytes) {
  const uint8_t last = bytes.back();
  bn_test::script_bytes(std::move(bytes), last, ~0xFF);
}

TEST(BnRandomBelow, DrawOrderBelowFlagAndWrap) {
  struct Case {
    const char* bound;
    const char* bytes;  // as drawn; the last repeats
    const char* want;
  };
  const Case cases[] = {
      {"1", "deadbeef", "0"},
      {"-1", "ff", "0"},
      {"3e8", "ff", "127"},  // (2^32 - 1) mod 1000 = 295
      {"-3e8", "ff", "-127"},
      {"ffffffff", "01020304", "1020304"},
      {"100000000", "123456789abcdef0", "12345678"},
      // The lower words decide whether the top word is reduced modulo the bound's top word or
      // one more: below, above, equal, and below then equal.
      {"500000010", "0000000f00000005", "50000000f"},
      {"500000010", "0000001100000005", "11"},
      {"500000010", "0000001000000005", "10"},
      {"70000002000000010", "0000000f0000002000000007", "7000000200000000f"},
      {"70000002000000010", "0000000f0000002100000007", "210000000f"},
      // A top word of all ones with lower words below takes any top word as drawn.
      {"ffffffff00000010", "0000000fffffffff", "ffffffff0000000f"},
      {"ffffffff00000010", "00000011ffffffff", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("bn_random_below(") + c.bound + ") drawing " + c.bytes);
    seams::clear_errors();
    Bn bound = make(c.bound);
    play(test_data::unhex(c.bytes));
    Bn fresh(bn_random_below(bound.get(), scripted_byte, nullptr));
    EXPECT_TRUE(holds(fresh.get(), c.want));
    EXPECT_EQ(bytes_drawn(), 4 * size_t(bound->length)) << "bytes drawn";

    Bn held = make("0", bound->length);
    bignum* before = held.get();
    play(test_data::unhex(c.bytes));
    EXPECT_EQ(bn_random_below(bound.get(), scripted_byte, held.slot()), before) << "slot with room was replaced";
    EXPECT_TRUE(holds(held.get(), c.want)) << "slot with room";
    EXPECT_TRUE(seams::errors().empty());
  }
}

TEST(BnRandomBelow, ZeroBoundIsRefusedWithoutDrawing) {
  Bn zero = make("0");
  Bn held = make("abc");
  bignum* before = held.get();
  play({0x01});
  seams::clear_errors();
  EXPECT_EQ(bn_random_below(zero.get(), scripted_byte, held.slot()), nullptr);
  EXPECT_EQ(seams::errors(), std::vector<int>{-4});
  EXPECT_EQ(bytes_drawn(), 0u);
  EXPECT_EQ(held.get(), before);
  EXPECT_TRUE(holds(held.get(), "abc"));
}

// Bounds whose words are mostly all ones or small, so that the flag and the wrap are reached.
TEST(BnRandomBelow, AlwaysBelowTheBound) {
  std::mt19937_64 rng(test_data::test_seed());
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint32_t> words(1 + rng() % 5);
    for (auto& w : words) w = rng() % 3 == 0 ? uint32_t(rng()) : rng() % 2 == 0 ? 0xFFFFFFFFu : uint32_t(rng() % 3);
    Bn bound = bn_test::from_words(int(rng() & 1), words);
    if (bound->length == 0) continue;
    test_data::Bytes bytes = test_data::random_bytes(rng, 4 * size_t(bound->length));
    for (auto& b : bytes)
      if (rng() % 4 == 0) b = 0xFF;
    play(bytes);
    Bn r(bn_random_below(bound.get(), scripted_byte, nullptr));
    ASSERT_TRUE(bn_test::normalised(r.get())) << "bound " << show(bound.get());
    EXPECT_LT(bn_cmp_magnitude(r.get(), bound.get()), 0) << "bound " << show(bound.get()) << ", got " << show(r.get());
    EXPECT_TRUE(r->length == 0 || r->sign == bound->sign) << "bound " << show(bound.get()) << ", got " << show(r.get());
    EXPECT_EQ(bytes_drawn(), 4 * size_t(bound->length)) << "bound " << show(bound.get());
    if (HasFailure()) break;
  }
}

// ---- Euclid ----------------------------------------------------------------------------------

struct EuclidCase {
  int inverse_mode;
  const char* a;
  const char* b;
  const char* g;
  const char* x;
  const char* by;
};

// Fibonacci numbers 149 and 150: the longest run of steps for their size.
const char* const kFib149 = "4dc4481b6dfe7dafd6e4d60b25";
const char* const kFib150 = "7dd446c1f95e43f356255be4c8";

const EuclidCase kEuclidCases[] = {
    {0, "f0", "2e", "2", "-9", "872"},  // 240, 46: x = -9, by = 46 x 47
    {0, "2e", "f0", "2", "2f", "-870"},
    {0, "c", "12", "6", "-1", "12"},
    {0, "-c", "12", "6", "1", "12"},
    {0, "c", "-12", "-6", "1", "-12"},
    {0, "0", "7", "7", "0", "7"},
    {0, "7", "0", "7", "1", "0"},
    {0, "0", "-7", "-7", "0", "-7"},
    {0, "0", "0", "0", "1", "0"},
    {0, "-60000000000000000", "-90000000000000000", "-30000000000000000", "-1", "-90000000000000000"},
    {0, "1000000000000000000000001", "3", "1", "-1", "1000000000000000000000002"},
    {0, kFib150, kFib149, "1", "1db44974e29eb76c57a4503182", "-e99a960b563cd9e210586377be1029647498ca6ba252df4758f"},
    {0, "-4dc4481b6dfe7dafd6e4d60b25", kFib150, "1", "300ffea68b5fc6437f4085d9a3",
     "e99a960b563cd9e210586377be1029647498ca6ba252df47590"},
    {1, "3", "7", "1", "5", "-e"},
    {1, "-3", "7", "1", "2", "7"},
    {1, "7", "3", "1", "1", "-6"},
    {1, "a", "1", "1", "0", "1"},
    {1, "1000000000000000000000001", "3", "1", "2", "-2000000000000000000000001"},
    {1, kFib149, kFib150, "1", kFib149, "-179fa9defe7af61bc62ad727e5a0902b03e653c72eac8a583358"},
};

TEST(BnEuclid, KnownResultsInEverySlotForm) {
  for (const EuclidCase& c : kEuclidCases) {
    SCOPED_TRACE(std::string("bn_euclid(") + std::to_string(c.inverse_mode) + ", " + c.a + ", " + c.b + ")");
    seams::clear_errors();
    const std::string a_hex = c.a, b_hex = c.b;
    {
      Bn a = make(a_hex), b = make(b_hex), x, by, g;
      EXPECT_EQ(bn_euclid(c.inverse_mode, a.get(), b.get(), x.slot(), by.slot(), g.slot()), 0);
      EXPECT_TRUE(holds(g.get(), c.g)) << "g";
      EXPECT_TRUE(holds(x.get(), c.x)) << "x";
      EXPECT_TRUE(holds(by.get(), c.by)) << "by";
      EXPECT_TRUE(holds(a.get(), a_hex) && holds(b.get(), b_hex)) << "an operand changed";
    }
    // One output at a time in a slot holding a or b, with room for every output; by only with b.
    const int32_t room = std::max({length_of(c.g), length_of(c.x), length_of(c.by), length_of(a_hex), length_of(b_hex)});
    for (int output = 0; output < 3; ++output) {
      for (bool in_a : {true, false}) {
        if (output == 1 && in_a) continue;
        Bn a = make(a_hex, in_a ? room : 0), b = make(b_hex, in_a ? 0 : room);
        Bn& held = in_a ? a : b;
        bignum* before = held.get();
        bignum** slots[3] = {nullptr, nullptr, nullptr};
        slots[output] = held.slot();
        EXPECT_EQ(bn_euclid(c.inverse_mode, a.get(), b.get(), slots[0], slots[1], slots[2]), 0);
        const char* name[] = {"x", "by", "g"};
        const char* want[] = {c.x, c.by, c.g};
        EXPECT_EQ(held.get(), before) << name[output] << " in the slot holding " << (in_a ? "a" : "b") << " was replaced";
        EXPECT_TRUE(holds(held.get(), want[output])) << name[output] << " in the slot holding " << (in_a ? "a" : "b");
      }
    }
    // Outputs sharing a slot show the order of writing: g, then by, then x.
    {
      Bn a = make(a_hex), b = make(b_hex), shared;
      EXPECT_EQ(bn_euclid(c.inverse_mode, a.get(), b.get(), nullptr, shared.slot(), shared.slot()), 0);
      EXPECT_TRUE(holds(shared.get(), c.by)) << "g and by in one slot";
      EXPECT_EQ(bn_euclid(c.inverse_mode, a.get(), b.get(), shared.slot(), shared.slot(), nullptr), 0);
      EXPECT_TRUE(holds(shared.get(), c.x)) << "by and x in one slot";
    }
    EXPECT_TRUE(seams::errors().empty());
  }
}

// bn_gcd_ext, bn_gcd and bn_mod_inverse are bn_euclid's forms: the same cases through them, with
// the slot holding a or b (room for the result) for the single-output forms.
TEST(BnEuclid, GcdAndInverseForms) {
  for (const EuclidCase& c : kEuclidCases) {
    SCOPED_TRACE(std::string(c.inverse_mode ? "inverse " : "gcd ") + c.a + ", " + c.b);
    seams::clear_errors();
    const std::string a_hex = c.a, b_hex = c.b;
    const std::string want = c.inverse_mode ? c.x : c.g;
    if (!c.inverse_mode) {
      Bn a = make(a_hex), b = make(b_hex), x, by, g;
      EXPECT_EQ(bn_gcd_ext(a.get(), b.get(), x.slot(), by.slot(), g.slot()), 0);
      EXPECT_TRUE(holds(g.get(), c.g) && holds(x.get(), c.x) && holds(by.get(), c.by)) << "bn_gcd_ext";
    }
    EXPECT_TRUE(seams::errors().empty());
    const int32_t room = std::max({length_of(want), length_of(a_hex), length_of(b_hex)});
    bn_test::check_slot_forms(c.inverse_mode ? "bn_mod_inverse" : "bn_gcd", c.inverse_mode ? bn_mod_inverse : bn_gcd,
                              a_hex, b_hex, want, room);
  }
}

TEST(BnEuclid, NoInverseLeavesTheSlotsAlone) {
  struct Case {
    const char* a;
    const char* m;
  };
  // -1 mod 5: the divisor comes out as -1, which is refused like any other but +1.
  const Case cases[] = {{"2", "4"}, {"-1", "5"}, {"0", "5"}, {"0", "0"}, {"60000000000000000", "90000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("inverse of ") + c.a + " mod " + c.m);
    Bn a = make(c.a), m = make(c.m), x = make("abc", 4), by = make("def", 4), g = make("123", 4);
    bignum* before[] = {x.get(), by.get(), g.get()};
    seams::clear_errors();
    EXPECT_EQ(bn_mod_inverse(a.get(), m.get(), x.slot()), nullptr);
    EXPECT_EQ(bn_mod_inverse(a.get(), m.get(), nullptr), nullptr);
    EXPECT_EQ(bn_euclid(1, a.get(), m.get(), x.slot(), by.slot(), g.slot()), -1);
    EXPECT_EQ(seams::errors(), (std::vector<int>{-6, -6, -6}));
    EXPECT_TRUE(x.get() == before[0] && by.get() == before[1] && g.get() == before[2]) << "a slot was replaced";
    EXPECT_TRUE(holds(x.get(), "abc") && holds(by.get(), "def") && holds(g.get(), "123"));
  }
}

// ---- Against GMP -----------------------------------------------------------------------------

#ifdef TZ_HAVE_GMP

using bn_test::hex_of;
using bn_test::random_length;
using bn_test::record_of;
using bn_test::value_of;

// A signed number of exactly `length` words, often with long runs of zero or one words, which
// give the long quotients that random words seldom do.
mpz_class random_number(std::mt19937_64& rng, int length) {
  std::vector<uint32_t> words(static_cast<size_t>(length));
  const bool runs = rng() % 3 == 0;
  for (auto& w : words) w = !runs || rng() % 4 == 0 ? uint32_t(rng()) : (rng() & 1) ? 0xFFFFFFFFu : 0;
  if (length > 0 && words.back() == 0) words.back() = 1u << (rng() % 32);
  return value_of(bn_test::from_words(int(rng() & 1), words).get());
}

void check_shifts(const mpz_class& A, std::mt19937_64& rng) {
  Bn a = record_of(A);
  const uint32_t bits = uint32_t(32 * a->length);
  for (uint32_t k : {uint32_t(0), uint32_t(rng() % (bits + 70)), uint32_t(32 * (rng() % (a->length + 2)))}) {
    mpz_class right, left;
    mpz_tdiv_q_2exp(right.get_mpz_t(), A.get_mpz_t(), k);
    mpz_mul_2exp(left.get_mpz_t(), A.get_mpz_t(), k);
    Bn r(bn_shift_right(a.get(), k, nullptr)), l(bn_shift_left(a.get(), k, nullptr));
    EXPECT_TRUE(holds(r.get(), hex_of(right))) << "bn_shift_right by " << k;
    EXPECT_TRUE(holds(l.get(), hex_of(left))) << "bn_shift_left by " << k;
    Bn in_place = record_of(A);
    bn_shift_left(in_place.get(), k, in_place.slot());
    bn_shift_right(in_place.get(), k, in_place.slot());
    EXPECT_TRUE(holds(in_place.get(), hex_of(A))) << "left then right by " << k << " in place";
  }
}

// g is the greatest common divisor up to its sign, which is a's or b's (so non-negative for
// non-negative operands, negative for negative ones); a x + by = g with by a multiple of b; and
// |x| is at most |b| / |g| (or 1).
void check_gcd_ext(const mpz_class& A, const mpz_class& B) {
  Bn a = record_of(A), b = record_of(B), x, by, g;
  ASSERT_EQ(bn_gcd_ext(a.get(), b.get(), x.slot(), by.slot(), g.slot()), 0);
  ASSERT_TRUE(bn_test::normalised(g.get()) && bn_test::normalised(x.get()) && bn_test::normalised(by.get()));
  const mpz_class G = value_of(g.get()), X = value_of(x.get()), BY = value_of(by.get());
  const std::string got = "g " + hex_of(G) + ", x " + hex_of(X) + ", by " + hex_of(BY);
  mpz_class gcd;
  mpz_gcd(gcd.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
  EXPECT_TRUE(abs(G) == gcd) << got << "; gcd " << hex_of(gcd);
  if (A == 0 || B == 0) {
    EXPECT_TRUE(G == (A == 0 ? B : A)) << got;
  } else {
    EXPECT_TRUE(sgn(G) == sgn(A) || sgn(G) == sgn(B)) << got;
  }
  EXPECT_TRUE(A * X + BY == G) << got;
  EXPECT_TRUE(B == 0 ? BY == 0 : mpz_divisible_p(BY.get_mpz_t(), B.get_mpz_t()) != 0) << got;
  const mpz_class bound = G == 0 ? mpz_class(1) : std::max(mpz_class(1), mpz_class(abs(B) / abs(G)));
  EXPECT_TRUE(abs(X) <= bound) << got;
  Bn only_g(bn_gcd(a.get(), b.get(), nullptr));
  EXPECT_TRUE(holds(only_g.get(), hex_of(G))) << "bn_gcd";
}

// The inverse modulo |b| exists, for this algorithm, when the divisor comes out as +1; GMP's is
// then the same number, and when it is -1 there is none (-6) though GMP finds one.
void check_inverse(const mpz_class& A, const mpz_class& B) {
  if (B == 0) return;
  const mpz_class M = abs(B);
  Bn a = record_of(A), m = record_of(M);
  Bn g(bn_gcd(a.get(), m.get(), nullptr));
  seams::clear_errors();
  Bn inverse(bn_mod_inverse(a.get(), m.get(), nullptr));
  mpz_class want;
  const bool gmp_has_one = M == 1 || mpz_invert(want.get_mpz_t(), A.get_mpz_t(), M.get_mpz_t()) != 0;
  if (M == 1) want = 0;
  if (holds(g.get(), "1")) {
    EXPECT_TRUE(gmp_has_one) << "GMP finds no inverse modulo " << hex_of(M);
    EXPECT_TRUE(holds(inverse.get(), hex_of(want))) << "inverse modulo " << hex_of(M);
  } else {
    EXPECT_EQ(inverse.get(), nullptr) << "inverse modulo " << hex_of(M) << " with divisor " << show(g.get());
    EXPECT_EQ(seams::errors(), std::vector<int>{-6});
    EXPECT_EQ(gmp_has_one, holds(g.get(), "-1")) << "divisor " << show(g.get()) << " modulo " << hex_of(M);
  }
}

// Independent operands, operands with a large common factor, and a multiple of b plus a little.
void random_pair(std::mt19937_64& rng, int most, mpz_class& A, mpz_class& B) {
  const int kind = int(rng() % 3);
  if (kind == 0) {
    A = random_number(rng, random_length(rng, most));
    B = random_number(rng, random_length(rng, most));
  } else if (kind == 1) {
    const int shared = 1 + int(rng() % unsigned(most / 4));
    const mpz_class common = random_number(rng, shared);
    A = common * random_number(rng, random_length(rng, most - shared));
    B = common * random_number(rng, random_length(rng, most - shared));
  } else {
    B = random_number(rng, random_length(rng, most / 2));
    A = B * random_number(rng, random_length(rng, most / 2)) + random_number(rng, int(rng() % 2));
  }
}

void check_pair(const mpz_class& A, const mpz_class& B, std::mt19937_64& rng) {
  SCOPED_TRACE("a = " + hex_of(A) + ", b = " + hex_of(B));
  check_shifts(A, rng);
  check_gcd_ext(A, B);
  check_inverse(A, B);
}

#endif  // TZ_HAVE_GMP

// Up to 40 words, then a few of hundreds of words, coprime or with a common factor of up to 100.
TEST(BnModularAgainstGmp, RandomOperands) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng(test_data::test_seed());
  for (int i = 0; i < 1000 && !HasFailure(); ++i) {
    mpz_class A, B;
    random_pair(rng, 40, A, B);
    check_pair(A, B, rng);
  }
  for (int i = 0; i < 6 && !HasFailure(); ++i) {
    const mpz_class common = i % 2 == 0 ? mpz_class(1) : random_number(rng, 1 + int(rng() % 100));
    check_pair(common * random_number(rng, 200 + int(rng() % 400)), common * random_number(rng, 200 + int(rng() % 400)), rng);
  }
#endif
}

}  // namespace
