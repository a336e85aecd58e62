// Key generation: the keys of the run checked number by number with GMP, the generator against a
// model of it on GMP that draws from the same bytes (so the selector, the retries and the layout
// are checked through the blob and the count of bytes drawn), blob sizes and the refused
// arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "crypto/rsa/rsa.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/rsa/rsa_test_support.h"

#ifdef TZ_HAVE_GMP
#include <gmp.h>
#endif

namespace {

using rsa_test::ByteStream;
using rsa_test::Bytes;
using rsa_test::key;
using rsa_test::private_size;
using test_data::hex;

// An exponent is counted: its first byte says how many value bytes follow, most significant first.
// 3 therefore takes two bytes and 65537 four, and {0x02, 0x01, 0x00} is 256.
const Bytes e3(rsa_exponent_3, rsa_exponent_3 + 2);
const Bytes e65537(rsa_exponent_65537, rsa_exponent_65537 + 4);

// One call's arguments, and what the case is about.
struct Arguments {
  int bits;
  // The low seven bits hold the kind, 16 or 17, bit 7 is ignored and bits 8 to 15 select the
  // primality test: 17 | 20 << 8 is kind 17 with selector 20.
  int flags;
  Bytes exponent;
  const char* what;
};

// ---- Sizes and refusals ----------------------------------------------------------------------

TEST(RsaGenerate, WritesExactlyTheBlobIntoACallersBuffer) {
  const rsa_test::Key& k = key(1024);
  // Three header bytes precede the numbers: five of 64 bytes make 3 + 5 * 64 = 323, two of 128
  // bytes make 3 + 2 * 128 = 259.
  ASSERT_EQ(k.crt.size(), 323u);
  ASSERT_EQ(k.plain.size(), 259u);
  for (const Bytes* expected : {&k.crt, &k.plain}) {
    const int kind = (*expected)[0];
    Bytes out(expected->size() + 16, 0xA5);
    // Both kinds start again from the seed of the stored key, so the same draws must lead to the
    // same primes and the blobs can be compared byte for byte.
    ByteStream stream(k.seed);
    rsa_test::use_stream(&stream);
    EXPECT_EQ(rsa_generate(1024, kind, rsa_exponent_65537, out.data(), rsa_test::stream_byte), out.data());
    rsa_test::use_stream(nullptr);
    const Bytes written(out.begin(), out.begin() + long(expected->size()));
    const Bytes beyond(out.begin() + long(expected->size()), out.end());
    EXPECT_EQ(hex(written), hex(*expected)) << "kind " << kind;
    EXPECT_EQ(hex(beyond), hex(Bytes(16, 0xA5))) << "kind " << kind;
    // 0x10 or 0x11 is the kind, and 0x0400 is 1024 with its high byte first.
    EXPECT_EQ(hex(Bytes(written.begin(), written.begin() + 3)), kind == 16 ? "100400" : "110400");
  }
}

TEST(RsaGenerate, RefusesArgumentsOutsideItsLimits) {
  const Arguments cases[] = {
      {1023, 16, e65537, "odd size"},
      {-2, 16, e65537, "negative size"},
      {0, 17, e65537, "no size"},
      {62, 16, e65537, "below the minimum of 64"},
      {65535, 16, e65537, "odd and at the top of the size bytes"},
      {65536, 16, e65537, "beyond the size bytes"},
      {INT_MIN, 16, e65537, "most negative size"},
      {512, 15, e65537, "kind 15"},
      {512, 18, e65537, "kind 18 (public)"},
      {512, 0, e65537, "kind 0"},
      {512, 16 | 1 << 16, e65537, "flag bit 16"},
      {512, -1, e65537, "negative flag word"},
      {512, int(0x80000011u), e65537, "flag bit 31"},
      {512, 16 | 1 << 8, e65537, "test selector 1"},
      {512, 16, {0x00}, "empty exponent (0)"},
      {512, 16, {0x01, 0x00}, "exponent 0"},
      {512, 16, {0x01, 0x01}, "exponent 1"},
      {512, 16, {0x01, 0x02}, "exponent 2"},
      {512, 16, {0x01, 0x04}, "exponent 4"},
      {512, 16, {0x02, 0x01, 0x00}, "exponent 256"},
      {512, 16, {0x03, 0x00, 0x00, 0x01}, "exponent 1 in three bytes"},
  };
  // A refusal has four signs: a null result, exactly one error -5, no byte drawn and an untouched
  // buffer. Together they show that the arguments are checked before any work starts.
  for (const Arguments& c : cases) {
    seams::clear_errors();
    Bytes out(private_size(16, 1024), 0xA5);
    ByteStream stream(1);
    rsa_test::use_stream(&stream);
    EXPECT_EQ(rsa_generate(c.bits, c.flags, c.exponent.data(), out.data(), rsa_test::stream_byte), nullptr)
        << c.what;
    rsa_test::use_stream(nullptr);
    EXPECT_EQ(seams::errors(), std::vector<int>{-5}) << c.what;
    EXPECT_EQ(stream.drawn(), 0u) << c.what;
    EXPECT_EQ(hex(out), hex(Bytes(out.size(), 0xA5))) << c.what;
  }
}

// The byte source is a plain function without arguments, so the value it repeats has to live
// outside it.
uint8_t stuck_value = 0;
int stuck_byte() { return stuck_value; }

TEST(RsaGenerate, RefusesAByteSourceThatIsStuck) {
  // Each value makes every draw the same: q's draw meets p again (or the draw has no prime below
  // the bound, for all ones), for ever.
  for (uint8_t value : {0x00, 0xFF, 0x4D}) {
    for (int kind : {16, 17}) {
      stuck_value = value;
      seams::clear_errors();
      Bytes out(private_size(16, 512), 0xA5);
      EXPECT_EQ(rsa_generate(512, kind, rsa_exponent_65537, out.data(), stuck_byte), nullptr)
          << "byte " << int(value) << ", kind " << kind;
      EXPECT_EQ(seams::errors(), std::vector<int>{-5}) << "byte " << int(value) << ", kind " << kind;
      EXPECT_EQ(hex(out), hex(Bytes(out.size(), 0xA5))) << "byte " << int(value) << ", kind " << kind;
    }
  }
}

// The counted exponent of the product of the odd primes 3, 5, 7, ... while it fits 255 bytes:
// the odd exponent that rules out the most primes p, those sharing a factor with p - 1: about
// nine in ten.
Bytes smoothest_exponent() {
  // Starts at 1 and multiplies in one prime after another; e holds the last product that fitted.
  Bytes e = {1};  // most significant byte first
  for (unsigned c = 3;; c += 2) {
    bool prime = true;
    for (unsigned f = 3; f * f <= c && prime; f += 2) prime = c % f != 0;
    if (!prime) continue;
    Bytes product(e.size());
    unsigned carry = 0;
    // Schoolbook multiplication from the last byte up. 3 * 5 * 7 is 0x69; times 11 it is 0x0483,
    // so 0x83 stays in place and the carry 4 becomes a new leading byte below.
    for (size_t i = e.size(); i-- > 0;) {
      carry += e[i] * c;
      product[i] = uint8_t(carry);
      carry >>= 8;
    }
    for (; carry != 0; carry >>= 8) product.insert(product.begin(), uint8_t(carry));
    // The count in front is a single byte, so 255 value bytes are the limit; the product that
    // exceeds it is dropped.
    if (product.size() > 255) break;
    e = product;
  }
  e.insert(e.begin(), uint8_t(e.size()));
  return e;
}

TEST(RsaGenerate, FinishesAtTheSmallestSizeWithAnyOddExponent) {
  // At 64 bits the primes have only 32 bits, and the second exponent rejects most of them. The
  // generator's guard against a stuck source must not mistake these many honest retries for one.
  for (const Bytes& exponent : {e3, smoothest_exponent()}) {
    ByteStream stream(rsa_test::run_seed());
    seams::clear_errors();
    const Bytes blob = rsa_test::generate(64, 16, exponent.data(), stream);
    EXPECT_EQ(blob.size(), private_size(16, 64)) << "exponent " << hex(exponent);
    EXPECT_TRUE(seams::errors().empty()) << "exponent " << hex(exponent);
  }
}

#ifdef TZ_HAVE_GMP

// ---- GMP ---------------------------------------------------------------------------------------

std::string hex_of(const mpz_t v) {
  // GMP asks for two characters beyond the digits, for a sign and the terminating zero.
  std::vector<char> text(mpz_sizeinbase(v, 16) + 2);
  return mpz_get_str(text.data(), 16, v);
}

// Owns one GMP integer from construction to destruction. Copying is deleted because a copied mpz_t
// would share its storage and be cleared twice; v is public so that it can go straight into GMP
// calls.
class Mpz {
 public:
  Mpz() { mpz_init(v); }
  explicit Mpz(unsigned long value) { mpz_init_set_ui(v, value); }
  Mpz(const uint8_t* bytes, size_t size) {
    mpz_init(v);
    mpz_import(v, size, 1, 1, 1, 0, bytes);
  }
  Mpz(const Bytes& blob, size_t offset, size_t size) : Mpz(blob.data() + offset, size) {}
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  std::string hex() const { return hex_of(v); }
  mpz_t v;
};

// `size` bytes of x, most significant first.
void put(Bytes& out, const mpz_t x, size_t size) {
  Bytes bytes(size, 0);
  size_t count = 0;
  // For zero mpz_sizeinbase returns 1, so needed is at least one byte.
  const size_t needed = (mpz_sizeinbase(x, 2) + 7) / 8;
  ASSERT_LE(needed, size);
  // The value is right-aligned behind zero bytes: 0x0123 in four bytes gives 00 00 01 23. Zero is
  // skipped, as the buffer already holds it.
  if (mpz_sgn(x) != 0) mpz_export(bytes.data() + size - needed, &count, 1, 1, 1, 0, x);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

::testing::AssertionResult same(const char* what, const mpz_t got, const mpz_t want) {
  if (mpz_cmp(got, want) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": got " << hex_of(got) << ", expected " << hex_of(want);
}

// ---- The keys of the run ---------------------------------------------------------------------

TEST(RsaGenerate, KeysHaveTheirPropertiesAndBothKindsHoldTheSameKey) {
  for (int bits : rsa_test::key_sizes) {
    SCOPED_TRACE("key of " + std::to_string(bits) + " bits, seed " + std::to_string(key(bits).seed));
    const rsa_test::Key& k = key(bits);
    ASSERT_EQ(k.crt.size(), private_size(16, bits));
    ASSERT_EQ(k.plain.size(), private_size(17, bits));
    // Sizes are rounded up to whole bytes. For 1024 bits they are pb 64, nb 128 and h 512; for 66
    // bits they would be 5, 9 and 33.
    const size_t pb = size_t(bits + 15) / 16, nb = size_t(bits + 7) / 8, h = size_t(bits) / 2;
    EXPECT_EQ(hex(Bytes(k.crt.begin(), k.crt.begin() + 3)), hex({16, uint8_t(bits >> 8), uint8_t(bits)}));
    EXPECT_EQ(hex(Bytes(k.plain.begin(), k.plain.begin() + 3)), hex({17, uint8_t(bits >> 8), uint8_t(bits)}));

    // Kind 16 holds five fields of pb bytes after the header. At 1024 bits they start at 3, 67,
    // 131, 195 and 259.
    const Mpz p(k.crt, 3, pb), q(k.crt, 3 + pb, pb), dp(k.crt, 3 + 2 * pb, pb), dq(k.crt, 3 + 3 * pb, pb),
        qinv(k.crt, 3 + 4 * pb, pb);
    // n and d come from the kind 17 blob, so every check below that mixes them with p and q also
    // ties the two blobs to one key.
    const Mpz n(k.plain, 3, nb), d(k.plain, 3 + nb, nb), e(65537);
    for (const Mpz* prime : {&p, &q}) {
      EXPECT_GT(mpz_probab_prime_p(prime->v, 30), 0) << prime->hex();
      EXPECT_EQ(mpz_sizeinbase(prime->v, 2), h) << prime->hex();
      // With the top two bits set each prime is at least 3 * 2^(h-2), so the product is at least 9
      // * 2^(2h-4), which is above 2^(2h-1): n cannot come out a bit short.
      EXPECT_TRUE(mpz_tstbit(prime->v, h - 1) && mpz_tstbit(prime->v, h - 2)) << prime->hex();
    }
    EXPECT_GT(mpz_cmp(p.v, q.v), 0) << "p " << p.hex() << ", q " << q.hex();

    Mpz pq, p1, q1, phi, t;
    mpz_mul(pq.v, p.v, q.v);
    EXPECT_TRUE(same("n of kind 17 against p q of kind 16", n.v, pq.v));
    EXPECT_EQ(mpz_sizeinbase(n.v, 2), size_t(bits)) << n.hex();
    mpz_sub_ui(p1.v, p.v, 1);
    mpz_sub_ui(q1.v, q.v, 1);
    mpz_mul(phi.v, p1.v, q1.v);
    EXPECT_LT(mpz_cmp(d.v, phi.v), 0) << d.hex();
    mpz_mul(t.v, e.v, d.v);
    mpz_mod(t.v, t.v, phi.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "e d mod (p - 1)(q - 1) is " << t.hex();
    mpz_mod(t.v, d.v, p1.v);
    EXPECT_TRUE(same("dP", dp.v, t.v));
    mpz_mod(t.v, d.v, q1.v);
    EXPECT_TRUE(same("dQ", dq.v, t.v));
    mpz_invert(t.v, q.v, p.v);
    EXPECT_TRUE(same("qInv", qinv.v, t.v));

    // The public blob is the header with kind 18, then n in nb bytes, then the counted exponent as
    // the caller gave it.
    Bytes pub = {18, uint8_t(bits >> 8), uint8_t(bits)};
    put(pub, n.v, nb);
    pub.insert(pub.end(), e65537.begin(), e65537.end());
    EXPECT_EQ(hex(k.pub), hex(pub));
  }
}

// ---- The generator against a model -----------------------------------------------------------

// The generator step by step on GMP, drawing from its own stream.
class Model {
 public:
  // The model takes its stream by value and advances that one alone. The prime 2 is left out of
  // the table because candidates are odd.
  explicit Model(ByteStream stream) : stream_(std::move(stream)) {
    for (unsigned c = 3; c <= 8171; c += 2) {
      bool prime = true;
      for (unsigned f = 3; f * f <= c && prime; f += 2) prime = c % f != 0;
      if (prime) small_primes_.push_back(c);
    }
  }

  Bytes generate(int bits, int flags, const Bytes& exponent) {
    const int t = flags >> 8 & 0xFF;
    const int kind = flags & 0x7F;
    // A positive test is the base of a Fermat test, a negative one the strength of a strong test.
    // Selector 11 gives base 11, selector 20 gives -20, and 0 picks a strength by key size.
    const int test = t == 0 ? (bits >= 512 ? -12 : -80) : t < 12 ? t : -t;
    const unsigned long h = unsigned(bits) / 2;
    const size_t nb = size_t(bits + 7) / 8, pb = size_t(bits + 15) / 16;
    const Mpz e(exponent.data() + 1, exponent[0]);
    Mpz bound, p1, q1, phi, d;
    mpz_setbit(bound.v, h);
    // p is searched before q, and both are kept as p - 1 and q - 1. The order matters because both
    // searches consume the same stream.
    find(p1.v, nullptr, bound.v, h, e.v, test);
    find(q1.v, p1.v, bound.v, h, e.v, test);
    mpz_mul(phi.v, p1.v, q1.v);
    // The inverse exists because find rejects any prime whose p - 1 shares a factor with e.
    mpz_invert(d.v, e.v, phi.v);
    Bytes blob = {uint8_t(kind), uint8_t(bits >> 8), uint8_t(bits)};
    if (kind == 17) {
      Mpz n;
      mpz_add_ui(p1.v, p1.v, 1);
      mpz_add_ui(q1.v, q1.v, 1);
      mpz_mul(n.v, p1.v, q1.v);
      put(blob, n.v, nb);
      put(blob, d.v, nb);
      return blob;
    }
    // The swap has to precede the reductions below, so that dP belongs to the larger prime and
    // qInv is the inverse of the smaller modulo the larger. Kind 17 needs no swap, since its n and
    // d do not depend on the order.
    if (mpz_cmp(p1.v, q1.v) < 0) mpz_swap(p1.v, q1.v);
    Mpz dp, dq, qinv;
    mpz_mod(dp.v, d.v, p1.v);
    mpz_mod(dq.v, d.v, q1.v);
    mpz_add_ui(p1.v, p1.v, 1);
    mpz_add_ui(q1.v, q1.v, 1);
    mpz_invert(qinv.v, q1.v, p1.v);
    for (const Mpz* f : {&p1, &q1, &dp, &dq, &qinv}) put(blob, f->v, pb);
    return blob;
  }

  uint64_t drawn() const { return stream_.drawn(); }
  int equal_primes() const { return equal_primes_; }

 private:
  // p - 1 for the next prime the draws give, as the generator finds it.
  void find(mpz_t x, const mpz_t other, const mpz_t bound, unsigned long h, const mpz_t e, int test) {
    Mpz g;
    for (;;) {
      random_below(x, bound);
      // The top two bits fix the length and bit 0 makes the candidate odd. With h = 32 a draw of 0
      // becomes 0xC0000001.
      for (unsigned long bit : {h - 1, h - 2, 0ul}) mpz_setbit(x, bit);
      while (sieved_out(x) || !probable_prime(x, test)) mpz_add_ui(x, x, 2);
      // Stepping up by two can run past 2^h. This rejection, like the two after it, goes back to a
      // fresh draw and does not step on from the current candidate.
      if (mpz_cmp(x, bound) >= 0) continue;
      mpz_sub_ui(x, x, 1);
      mpz_gcd(g.v, e, x);
      if (mpz_cmp_ui(g.v, 1) != 0) continue;
      // x is already p - 1 here, so it is compared with the other prime less one.
      if (other != nullptr && mpz_cmp(x, other) == 0) {
        ++equal_primes_;
        continue;
      }
      return;
    }
  }

  bool sieved_out(const mpz_t x) const {
    // Candidates are far larger than the table's primes, as h is at least 32, so a divisible one
    // is composite and not the small prime itself.
    for (unsigned p : small_primes_)
      if (mpz_divisible_ui_p(x, p)) return true;
    return false;
  }

  bool probable_prime(const mpz_t n, int test) {
    Mpz m, q, a, y;
    mpz_sub_ui(m.v, n, 1);
    if (test > 0) {
      mpz_set_ui(a.v, unsigned(test));
      // Fermat: a prime n that does not divide a gives a^(n-1) = 1 mod n. This path takes no bytes
      // from the stream.
      mpz_powm(y.v, a.v, m.v, n);
      return mpz_cmp_ui(y.v, 1) == 0;
    }
    const int strength = -test;
    // Two units of strength cost one base: strength 12 gives 6 rounds, 80 gives 40 and 255 gives
    // 128.
    const int rounds = strength < 2 ? 1 : (strength + 1) / 2;
    // Splits n - 1 into q * 2^s with q odd; for n = 13 that is 3 * 2^2.
    const unsigned long s = mpz_scan1(m.v, 0);
    mpz_tdiv_q_2exp(q.v, m.v, s);
    for (int round = 0; round < rounds; ++round) {
      for (int draws = 1;; ++draws) {
        // Bases 0 and 1 would prove nothing and are drawn again, and after 64 such draws base 2 is
        // used. Each retry consumes bytes, so it must match the generator for the counts to agree.
        random_below(a.v, m.v);
        if (mpz_cmp_ui(a.v, 1) > 0) break;
        if (draws == 64) {
          mpz_set_ui(a.v, 2);
          break;
        }
      }
      mpz_powm(y.v, a.v, q.v, n);
      // y is squared until it reaches n - 1, which passes the round. A 1 passes only at the start;
      // later it reveals a square root of 1 other than 1 and n - 1, so n is composite. For n = 13
      // and base 2, y goes 8, then 64 mod 13 = 12, and passes.
      for (unsigned long j = 0;; ++j) {
        if (mpz_cmp_ui(y.v, 1) == 0) {
          if (j == 0) break;
          return false;
        }
        if (mpz_cmp(y.v, m.v) == 0) break;
        if (j + 1 == s) return false;
        mpz_powm_ui(y.v, y.v, 2, n);
      }
    }
    return true;
  }

  // Four bytes a word, lowest word first and each word's first byte on top; the words below the
  // top as drawn, the top word reduced modulo the bound's top word plus whether the lower words
  // came out below the bound's.
  void random_below(mpz_t r, const mpz_t bound) {
    std::vector<uint32_t> b((mpz_sizeinbase(bound, 2) + 31) / 32), w(b.size());
    size_t count = 0;
    mpz_export(b.data(), &count, -1, 4, 0, 0, bound);
    uint32_t below = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      uint32_t word = 0;
      // Bytes 01 02 03 04 make the word 0x01020304.
      for (int i = 0; i < 4; ++i) word = word << 8 | stream_.next();
      if (j + 1 < b.size()) {
        w[j] = word;
        // The highest word that differs decides, so a later word overrides an earlier one and an
        // equal word leaves the decision as it was.
        if (word != b[j]) below = word < b[j];
      } else {
        // If the lower words are below the bound's, the top word may equal the bound's, hence the
        // added 1; otherwise it must stay smaller. The sum wraps to 0 for a top word of
        // 0xFFFFFFFF, and then any word will do. For 2^33 the words are 0 and 2, so the top draw
        // is reduced modulo 2.
        const uint32_t m = b[j] + below;
        w[j] = m == 0 ? word : word % m;
      }
    }
    mpz_import(r, w.size(), -1, 4, 0, 0, w.data());
  }

  ByteStream stream_;
  std::vector<unsigned> small_primes_;
  // Counts the draws rejected because q met p, so that a test can tell that this path was taken.
  int equal_primes_ = 0;
};

TEST(RsaGenerate, DrawsAndWritesAsTheModelDoes) {
  // 3 5 7 11 13 17 19 23 = 0x06A61043: many candidates go back for a factor shared with p - 1.
  const Bytes smooth = {0x04, 0x06, 0xA6, 0x10, 0x43};
  const Arguments cases[] = {
      {64, 16 | 12 << 8, e65537, "smallest size, strong test of strength 12"},
      {256, 17 | 0x80, e65537, "selector 0 below 512 bits: strength 80; bit 7 ignored"},
      {512, 16, e65537, "selector 0 from 512 bits: strength 12"},
      {512, 17 | 20 << 8, e65537, "selector 20: strength 20, 10 bases"},
      {512, 16 | 2 << 8, e3, "selector 2: Fermat to base 2"},
      {384, 17 | 11 << 8, e3, "selector 11: Fermat to base 11"},
      {192, 16 | 255 << 8, smooth, "selector 255, an exponent of many factors"},
      {66, 17 | 12 << 8, smooth, "halves of 33 bits, one into a second word"},
  };
  for (const Arguments& c : cases) {
    // Size and flags are mixed into the seed so that the cases draw different bytes.
    const uint64_t seed = rsa_test::run_seed() ^ uint64_t(c.bits) << 32 ^ uint64_t(c.flags);
    ByteStream stream(seed);
    // Braces are needed: with parentheses this would declare a function.
    Model model{ByteStream(seed)};
    seams::clear_errors();
    const Bytes got = rsa_test::generate(c.bits, c.flags, c.exponent.data(), stream);
    const Bytes want = model.generate(c.bits, c.flags, c.exponent);
    EXPECT_EQ(hex(got), hex(want)) << c.what;
    // The blob alone would not show bytes drawn and thrown away; the count does.
    EXPECT_EQ(stream.drawn(), model.drawn()) << c.what;
    EXPECT_TRUE(seams::errors().empty()) << c.what;
  }
}

TEST(RsaGenerate, DrawsAgainWhenQWouldEqualP) {
  // The first draw twice: the second leads to the same prime, which q must not be. Fermat's test
  // draws nothing, so the script is candidate draws alone: 5 words of 4 bytes at 256 bits.
  const int flags = 16 | 2 << 8;
  std::mt19937_64 rng(rsa_test::run_seed());
  const Bytes draw = test_data::random_bytes(rng, 20);
  Bytes script = draw;
  script.insert(script.end(), draw.begin(), draw.end());
  ByteStream stream(rsa_test::run_seed(), script);
  Model model{ByteStream(rsa_test::run_seed(), script)};
  const Bytes got = rsa_test::generate(256, flags, rsa_exponent_65537, stream);
  const Bytes want = model.generate(256, flags, e65537);
  EXPECT_EQ(hex(got), hex(want)) << "script " << hex(script);
  EXPECT_EQ(stream.drawn(), model.drawn());
  // Without this check the test could pass emptily: if the repeated draw were rejected for another
  // reason, p would come from later bytes and q would not meet it.
  EXPECT_EQ(model.equal_primes(), 1) << "the script did not lead to equal primes: " << hex(script);
}

#else

// The same test names exist without GMP, so a run reports them as skipped.
TEST(RsaGenerate, KeysHaveTheirPropertiesAndBothKindsHoldTheSameKey) { GTEST_SKIP() << "GMP not found"; }
TEST(RsaGenerate, DrawsAndWritesAsTheModelDoes) { GTEST_SKIP() << "GMP not found"; }

#endif

}  // namespace
