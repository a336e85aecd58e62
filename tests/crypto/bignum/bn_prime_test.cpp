// Prime tests and the prime search: the table of small primes, the edge cases of both tests and
// the bytes they draw, the search's shortcut, sieve, bounds, safe primes and slot, and the tests
// and the search against GMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_gmp_support.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_test::Bn;
using bn_test::bytes_drawn;
using bn_test::hex_of;
using bn_test::holds;
using bn_test::make;
using bn_test::scripted_byte;
using bn_test::show;
using bn_test::sound_byte;

// ---- Byte sources, which count what they hand out --------------------------------------------

// The scripted bytes, then `fill` for ever; the junk above the byte must be ignored.
void script(std::vector<uint8_t> bytes, int fill) {
  bn_test::script_bytes(std::move(bytes), static_cast<uint8_t>(fill), 0x5A00);
}

// Seeds the sound source from the test's seed, and returns a generator for the test's own use.
std::mt19937_64 seed_test() {
  std::mt19937_64 rng(test_data::test_seed());
  bn_test::seed_sound_bytes(rng());
  return rng;
}

bool trial_division_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// ---- The table -------------------------------------------------------------------------------

TEST(SmallPrimes, AreTheOddPrimesUpTo8171) {
  std::vector<uint32_t> want;
  for (uint32_t n = 3; n <= 8171; n += 2)
    if (trial_division_prime(n)) want.push_back(n);
  ASSERT_EQ(want.size(), 1025u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(small_primes[i], want[i]) << "index " << i;
}

TEST(WordsModWord, RemainderOfTheWordsUpToTop) {
  struct Case {
    std::vector<uint32_t> words;
    int32_t top;
    uint32_t d;
    uint32_t want;
  };
  const Case cases[] = {
      {{}, -1, 7, 0},
      {{5}, 0, 3, 2},
      {{7, 1}, 0, 5, 2},  // words above top are not read
      {{0, 0, 1}, 2, 8171, 3386},
      {{0xFFFFFFFEu, 0xFFFFFFFFu}, 1, 0xFFFFFFFFu, 0xFFFFFFFEu},
      {{0xFFFFFFFFu, 0xFFFFFFFEu}, 1, 0xFFFFFFFFu, 0xFFFFFFFEu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(words_mod_word(c.words.data(), c.top, c.d), c.want) << "top " << c.top << ", d " << hex_of(c.d);
}

// ---- Fermat and Miller-Rabin -----------------------------------------------------------------

TEST(BnFermatTest, PassesPrimesAndFermatLiarsRefusesBadArguments) {
  struct Case {
    const char* n;
    uint32_t base;
    int want;
    bool refused;
  };
  const Case cases[] = {
      {"155", 2, 1, false},  // 341 = 11 x 31 passes to base 2
      {"155", 3, 0, false},
      {"231", 5, 1, false},  // 561, a Carmichael number
      {"2", 3, 1, false},    {"2", 2, 0, false}, {"7", 14, 0, false},
      {"10000000000000001", 2, 1, false},  // 2^64 + 1 = 274177 x 67280421310721
      {"1000000000000000d", 3, 1, false},  // 2^64 + 13, prime
      {"155", 1, 0, true},   {"155", 0, 0, true}, {"1", 2, 0, true},
      {"0", 2, 0, true},     {"-155", 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("n ") + c.n + ", base " + hex_of(c.base));
    Bn n = make(c.n);
    seams::clear_errors();
    EXPECT_EQ(bn_fermat_test(n.get(), c.base), c.want);
    EXPECT_EQ(seams::errors(), c.refused ? std::vector<int>{-5} : std::vector<int>{});
  }
}

TEST(BnMillerRabin, SmallAndEvenNumbersAreAnsweredWithoutADraw) {
  const std::pair<const char*, int> cases[] = {{"2", 1}, {"3", 1},  {"-3", 1},  {"1", 0},
                                               {"-1", 0}, {"0", 0}, {"4", 0}, {"10000000000000000", 0}};
  for (const auto& [n, want] : cases) {
    Bn x = make(n);
    script({}, 5);
    EXPECT_EQ(bn_miller_rabin(x.get(), 12, scripted_byte), want) << "n " << n;
    EXPECT_EQ(bytes_drawn(), 0u) << "n " << n;
  }
}

TEST(BnMillerRabin, DrawsOneBaseAnIteration) {
  // 1000003 is prime; a constant 5 gives the base 0x05050505 mod 1000002, neither 0 nor 1.
  Bn n = make("f4243");
  const std::pair<int, size_t> cases[] = {{12, 24}, {80, 160}, {3, 8}, {2, 4}, {1, 4}, {0, 4}, {-7, 4}};
  for (const auto& [strength, bytes] : cases) {
    script({}, 5);
    EXPECT_EQ(bn_miller_rabin(n.get(), strength, scripted_byte), 1) << "strength " << strength;
    EXPECT_EQ(bytes_drawn(), bytes) << "strength " << strength;
  }
}

TEST(BnMillerRabin, BasesComeFromTheBytesAsBnRandomBelowMakesThem) {
  // 2047 = 23 x 89 is a strong pseudoprime to base 2 and to 2045 (= -1), not to 3 or 404.
  Bn n = make("7ff");
  struct Case {
    std::vector<uint8_t> bytes;
    int want;
    size_t drawn;
  };
  const Case cases[] = {
      {{0, 0, 0, 2}, 1, 4},
      {{0, 0, 0, 3}, 0, 4},
      {{0, 0, 0x07, 0xFD}, 1, 4},                // most significant byte first: 2045, not 404
      {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}, 1, 12},  // 0 and 1 are drawn again
      {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3}, 0, 12},
  };
  for (const Case& c : cases) {
    script(c.bytes, 0xEE);
    EXPECT_EQ(bn_miller_rabin(n.get(), 1, scripted_byte), c.want) << test_data::hex(c.bytes);
    EXPECT_EQ(bytes_drawn(), c.drawn) << test_data::hex(c.bytes);
  }
}

TEST(BnMillerRabin, AStuckByteSourceGivesBaseTwoAfter64Draws) {
  struct Case {
    const char* n;
    int strength;
    int fill;
    int want;
    size_t drawn;
  };
  const Case cases[] = {
      {"7ff", 1, 0, 1, 256},      // 2047 passes to base 2 only because base 2 is used
      {"7ff", 4, 0, 1, 512},      // again for each iteration
      {"f4243", 1, 0, 1, 256},    // the prime 1000003
      {"1010101", 1, 1, 0, 256},  // 257 x 65537; 0x01010101 mod its n - 1 is base 1
  };
  for (const Case& c : cases) {
    Bn n = make(c.n);
    script({}, c.fill);
    EXPECT_EQ(bn_miller_rabin(n.get(), c.strength, scripted_byte), c.want) << "n " << c.n;
    EXPECT_EQ(bytes_drawn(), c.drawn) << "n " << c.n;
  }
  Bn nine = make("9");
  for (int fill = 0; fill < 256; ++fill) {
    script({}, fill);
    EXPECT_EQ(bn_miller_rabin(nine.get(), 12, scripted_byte), 0) << "byte " << hex_of(uint64_t(fill));
  }
}

TEST(BnMillerRabin, SeveralWords) {
  seed_test();
  Bn prime = make("1000000000000000d"), composite = make("10000000000000001");
  EXPECT_EQ(bn_miller_rabin(prime.get(), 20, sound_byte), 1);
  EXPECT_EQ(bytes_drawn(), 10u * 12u);  // ten bases of three words; 0 and 1 come once in 2^95 draws
  EXPECT_EQ(bn_miller_rabin(composite.get(), 20, sound_byte), 0);
}

// ---- The search ------------------------------------------------------------------------------

TEST(BnNextPrime, OneWordStartsUpTo8171ComeFromTheTable) {
  struct Case {
    const char* start;
    const char* want;
  };
  const Case cases[] = {{"-5", "2"}, {"-10000000000000000", "2"}, {"0", "2"},       {"1", "2"},
                        {"2", "2"},  {"3", "3"},                  {"8", "b"},       {"1fe9", "1feb"},
                        {"1feb", "1feb"}};  // 8169 and 8171
  // Selector 1, refused for a search, does not matter here.
  for (const Case& c : cases)
    for (int test : {-12, 1, 2})
      for (int safe : {0, 1}) {
        SCOPED_TRACE(std::string("start ") + c.start + ", test " + std::to_string(test) + ", safe " +
                     std::to_string(safe));
        Bn start = make(c.start);
        script({}, 5);
        seams::clear_errors();
        Bn got(bn_next_prime(start.get(), nullptr, test, safe, scripted_byte, nullptr));
        EXPECT_TRUE(holds(got.get(), c.want));
        if (got.get() != nullptr) {
          EXPECT_EQ(got->capacity, 1);
        }
        EXPECT_EQ(bytes_drawn(), 0u);
        EXPECT_TRUE(seams::errors().empty());
      }
  // The bound is checked, then ignored.
  Bn eight = make("8"), ten = make("a");
  EXPECT_TRUE(holds(Bn(bn_next_prime(eight.get(), ten.get(), -12, 0, scripted_byte, nullptr)).get(), "b"));
}

TEST(BnNextPrime, SearchesWithBoundsAndSafePrimes) {
  // Bytes: with a constant byte 5 every base is fixed, so the count tells which candidates reached
  // the test and how many bases each took (a model of the search in Python gave the counts).
  struct Case {
    const char* start;
    const char* bound;
    int test;
    int safe;
    const char* want;
    size_t bytes;
  };
  const Case cases[] = {
      {"1fec", nullptr, -12, 0, "1ff3", 24},  // 8172 gives 8179: 8173, 8175, 8177 fall to the sieve
      {"1fec", "1ff3", 3, 0, "0", 0},
      // 2^64 + 1 passes the sieve, fails Miller-Rabin, passes Fermat to base 2.
      {"10000000000000000", nullptr, -12, 0, "1000000000000000d", 108},
      {"10000000000000000", nullptr, 2, 0, "10000000000000001", 0},
      {"10000000000000000", nullptr, -12, 1, "10000000000000c1f", 204},  // 2^64 + 3103
      {"10000000000000000", "10000000000000c1f", -12, 1, "0", 132},
      {"10000000000000000", "10000000000000c20", -12, 1, "10000000000000c1f", 204},
      {"1fec", nullptr, -12, 1, "4067", 48},  // 16487: the safe primes from 8423 have halves in the table
      {"10000000000000002", "1000000000000000d", -12, 0, "0", 96},  // the first prime found is the bound
      {"10000000000000002", "1000000000000000e", -12, 0, "1000000000000000d", 96},
      {"ffffffffffffffc6", "ffffffffffffffff", -12, 0, "0", 124},  // 2^64 - 58 runs past 2^64
      // The gap of 282 after the prime 436273009: a one-word start's first window of 128 steps
      // holds no prime, and no pseudoprime to base 2.
      {"1a00ff72", nullptr, 2, 0, "1a01008b", 0},
      {"1a00ff72", "1a01008b", 2, 0, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("start ") + c.start + ", bound " + (c.bound ? c.bound : "none") + ", test " +
                 std::to_string(c.test) + ", safe " + std::to_string(c.safe));
    seams::clear_errors();
    Bn start = make(c.start);
    Bn bound = c.bound ? make(c.bound) : Bn();
    script({}, 5);
    Bn got(bn_next_prime(start.get(), bound.get(), c.test, c.safe, scripted_byte, nullptr));
    EXPECT_TRUE(holds(got.get(), c.want));
    EXPECT_EQ(bytes_drawn(), c.bytes);
    // In place, in a record of exactly L + 1 words.
    const int32_t room = (c.bound ? bound->length : start->length + 1) + 1;
    Bn in_place = make(c.start, room);
    bignum* record = in_place.get();
    script({}, 5);
    bignum* got_in_place = bn_next_prime(record, bound.get(), c.test, c.safe, scripted_byte, in_place.slot());
    EXPECT_EQ(got_in_place, in_place.get());
    EXPECT_TRUE(holds(in_place.get(), c.want));
    EXPECT_EQ(bytes_drawn(), c.bytes);
    EXPECT_TRUE(seams::errors().empty());
  }
}

TEST(BnNextPrime, InPlaceNeedsRoomForLPlusOneWords) {
  struct Case {
    const char* bound;
    int32_t room;
    bool runs;
  };
  const Case cases[] = {{nullptr, 5, true},
                        {nullptr, 4, false},
                        {"1000000000000000000000000", 5, true},  // 2^96: L is 4
                        {"1000000000000000000000000", 4, false},
                        {"10000000000000064", 4, true},  // 2^64 + 100: L is 3
                        {"10000000000000064", 3, false}};
  seed_test();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("bound ") + (c.bound ? c.bound : "none") + ", capacity " + std::to_string(c.room));
    seams::clear_errors();
    Bn bound = c.bound ? make(c.bound) : Bn();
    Bn start = make("10000000000000000", c.room);
    bignum* record = start.get();
    bignum* got = bn_next_prime(record, bound.get(), -12, 0, sound_byte, start.slot());
    EXPECT_EQ(start.get(), record);
    EXPECT_EQ(start->capacity, c.room);
    if (c.runs) {
      EXPECT_EQ(got, record);
      EXPECT_TRUE(holds(record, "1000000000000000d"));
      EXPECT_TRUE(seams::errors().empty());
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_TRUE(holds(record, "10000000000000000"));
      EXPECT_EQ(seams::errors(), std::vector<int>{-5});
    }
  }
  // The one-word shortcut needs one word.
  Bn eight = make("8");
  bignum* record = eight.get();
  EXPECT_EQ(bn_next_prime(record, nullptr, -12, 0, sound_byte, eight.slot()), record);
  EXPECT_TRUE(holds(record, "b"));
}

TEST(BnNextPrime, RefusesBadSelectorsBoundsAndStarts) {
  struct Case {
    const char* start;
    const char* bound;
    int test;
    int code;
  };
  const Case cases[] = {
      {"1fec", nullptr, 1, -5},  // Fermat to base 1 would reject every candidate
      {"10000000000000000", nullptr, 1, -5},
      {"10000000000000000", "20000000000000000", 1, -5},
      {"10000000000000000", "1", 1, -5},
      {"8", "8", 1, -4},  // the table would answer, so the bound is what is wrong
      {"8", "1", -12, -5},
      {"-8", "0", -12, -5},
      {"-8", "-2", -12, -5},
      {"8", "8", -12, -4},
      {"10000000000000000", "10000000000000000", 2, -4},
      {"10000000000000001", "10000000000000000", -12, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("start ") + c.start + ", bound " + (c.bound ? c.bound : "none") + ", test " +
                 std::to_string(c.test));
    seams::clear_errors();
    Bn start = make(c.start);
    Bn bound = c.bound ? make(c.bound) : Bn();
    Bn held = make("-1234", 8);
    bignum* record = held.get();
    script({}, 5);
    EXPECT_EQ(bn_next_prime(start.get(), bound.get(), c.test, 0, scripted_byte, held.slot()), nullptr);
    EXPECT_EQ(seams::errors(), std::vector<int>{c.code});
    EXPECT_EQ(held.get(), record);
    EXPECT_TRUE(holds(record, "-1234"));
  }
}

TEST(BnNextPrime, ExactBelowTheSquareOfTheNextPrime) {
  // Below 8179^2 every candidate that survives the sieve is prime, so the search's answer can be
  // checked by trial division whatever the test. Safe searches from 16344 on sieve halves above
  // the table.
  std::mt19937_64 rng = seed_test();
  for (int k = 0; k < 100; ++k) {
    const uint64_t start = 8172 + rng() % (60000000 - 8172);
    uint64_t want = start;
    while (!trial_division_prime(want)) ++want;
    uint64_t want_safe = start < 16344 ? 16344 : start;
    while (!trial_division_prime(want_safe) || !trial_division_prime(want_safe / 2)) ++want_safe;
    Bn s = make(hex_of(start));
    for (int test : {-2, 2}) {
      Bn got(bn_next_prime(s.get(), nullptr, test, 0, sound_byte, nullptr));
      EXPECT_TRUE(holds(got.get(), hex_of(want))) << "start " << hex_of(start) << ", test " << test;
    }
    Bn safe_start = make(hex_of(start < 16344 ? 16344 : start));
    Bn got(bn_next_prime(safe_start.get(), nullptr, -2, 1, sound_byte, nullptr));
    EXPECT_TRUE(holds(got.get(), hex_of(want_safe))) << "safe, start " << show(safe_start.get());
  }
}

// ---- Against GMP -----------------------------------------------------------------------------

#ifdef TZ_HAVE_GMP

using bn_test::record_of;
using bn_test::value_of;

// A record of exactly `bits` bits, odd when asked.
Bn random_number(std::mt19937_64& rng, int bits, bool odd) {
  std::vector<uint32_t> words(static_cast<size_t>((bits + 31) / 32));
  for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
  const int top = (bits - 1) % 32;
  words.back() = (words.back() & (top == 31 ? 0xFFFFFFFFu : (2u << top) - 1)) | 1u << top;
  if (odd) words[0] |= 1;
  return bn_test::from_words(0, words);
}

#endif

TEST(BnPrimeAgainstGmp, NextPrimeOfRandomStarts) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng = seed_test();
  mpz_class start, want;
  for (int bits : {64, 65, 96, 127, 128, 160, 192, 256, 384, 512, 768, 1024}) {
    Bn s = random_number(rng, bits, false);
    start = value_of(s.get());
    want = start - 1;
    mpz_nextprime(want.get_mpz_t(), want.get_mpz_t());
    Bn got(bn_next_prime(s.get(), nullptr, -12, 0, sound_byte, nullptr));
    EXPECT_TRUE(holds(got.get(), hex_of(want))) << "start " << show(s.get());
  }
  // Safe primes: q runs over the primes from (start / 2) | 1 until 2q + 1 is prime too.
  for (int bits : {64, 80, 96, 128}) {
    Bn s = random_number(rng, bits, false);
    start = value_of(s.get());
    mpz_fdiv_q_2exp(want.get_mpz_t(), start.get_mpz_t(), 1);
    mpz_setbit(want.get_mpz_t(), 0);
    want -= 1;
    for (;;) {
      mpz_nextprime(want.get_mpz_t(), want.get_mpz_t());
      start = 2 * want + 1;
      if (mpz_probab_prime_p(start.get_mpz_t(), 30) != 0) break;
    }
    Bn got(bn_next_prime(s.get(), nullptr, -12, 1, sound_byte, nullptr));
    EXPECT_TRUE(holds(got.get(), hex_of(start))) << "safe, start " << show(s.get());
  }
#endif
}

TEST(BnPrimeAgainstGmp, TestsAgreeOnRandomAndSpecialNumbers) {
#ifndef TZ_HAVE_GMP
  GTEST_SKIP() << "GMP not found";
#else
  std::mt19937_64 rng = seed_test();
  std::vector<Bn> numbers;
  // Strong pseudoprimes to base 2 (the last two also to 2, 3, 5, 7 and to every base up to 37)
  // and Carmichael numbers.
  for (const char* n : {"7ff", "ccd", "fc1", "1249", "2081", "bfa17dc7", "351591274f9af9fb", "231", "451",
                        "6c1", "9a1", "b05", "19c9", "22cf"})
    numbers.push_back(make(n));
  mpz_class a, b;
  for (int k = 0; k < 40; ++k) {
    const int bits = 8 + static_cast<int>(rng() % 500);
    Bn n = random_number(rng, bits, true);
    if (k % 4 != 0) {
      // A prime, or a product of two primes, so that both answers come often.
      a = value_of(n.get());
      mpz_nextprime(a.get_mpz_t(), a.get_mpz_t());
      if (k % 4 == 2) {
        Bn m = random_number(rng, 8 + static_cast<int>(rng() % 200), true);
        b = value_of(m.get());
        mpz_nextprime(b.get_mpz_t(), b.get_mpz_t());
        a *= b;
      }
      n = record_of(a);
    }
    numbers.push_back(std::move(n));
  }
  for (const Bn& n : numbers) {
    a = value_of(n.get());
    const int want = mpz_probab_prime_p(a.get_mpz_t(), 30) != 0 ? 1 : 0;
    EXPECT_EQ(bn_miller_rabin(n.get(), 40, sound_byte), want) << "n " << show(n.get());
    const uint32_t fermat_base = 2 + static_cast<uint32_t>(rng() % 0xFFFFFFF0u);
    const mpz_class base = fermat_base;
    mpz_class t = a - 1;
    mpz_powm(t.get_mpz_t(), base.get_mpz_t(), t.get_mpz_t(), a.get_mpz_t());
    EXPECT_EQ(bn_fermat_test(n.get(), fermat_base), t == 1 ? 1 : 0)
        << "n " << show(n.get()) << ", base " << hex_of(fermat_base);
  }
#endif
}

}  // namespace
