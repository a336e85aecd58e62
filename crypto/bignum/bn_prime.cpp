// Probable-prime tests and the sieved search for the next probable prime.
//
// What the tests promise. Fermat's test to base b passes every prime that does not divide b, but
// also every Carmichael number coprime to b, so it is a filter, not a proof. The strong test
// (Miller-Rabin) is sharper: for an odd composite n at most a quarter of the bases 2 to n - 2 are
// strong liars, so k bases drawn independently and uniformly let a composite through with
// probability at most 4^-k. That bound is worst case over n and needs uniform bases; ours come
// from the caller's byte source through bn_random_below, whose top word is reduced modulo and
// never redrawn, so the bases are slightly biased, and a source that is predictable to whoever
// chose n promises nothing at all. For candidates drawn at random, as the search and the RSA
// key generator draw them, the true error is far below 4^-k (Damgard, Landrock and Pomerance,
// 1993). A prime always passes, whatever the bases.
//
// The search. The candidates are x + 2j for the odd start x and the steps j = 0, 1, 2, ...; a
// step is passed over when a table prime divides its candidate (or, for safe primes, twice it
// plus one). Residues of x modulo the 1025 table primes are computed once. The steps are sieved a
// window at a time, in constant flow: which primes divide which candidates says much about the
// prime found, so the window's survivors are marked in a bit set by masks and the candidate is
// moved up to each survivor in turn, lowest first, by an addition over its whole length. Only the
// verdict of a survivor's test is made public, and whether the window has a survivor left: what
// the time shows is how many survivors were tested in each window (all of them failed, but in
// the last window), not where they lay.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"
#include "crypto/secret.h"

namespace {

using bn_internal::is_one;
using bn_internal::working_records;

constexpr int32_t table_size = 1025;
constexpr uint32_t table_top = 8171;  // the last table prime: one-word starts up to it need no search

// After this many draws in a row that give a base of 0 or 1 the byte source is taken to be
// stuck, and the iteration uses base 2 rather than draw for ever.
constexpr int useless_draws_limit = 64;

using L = bn_ct::limb;
using modulus = bn_ct::modulus<L>;
constexpr size_t limb_bits = bn_limbs::limb_bits<L>;

// The strong test takes the lowest bits of n - 1 one at a time, so that its count of squarings
// does not depend on how many of them are zero.
constexpr size_t serial_bits = 32;

// What the internal tests return: a failure to get memory must stop the search, not read as
// composite.
enum verdict : int { no_memory = -1, composite = 0, probable_prime = 1 };

bignum one_word(uint32_t value) { return bignum{1, 0, value != 0 ? 1 : 0, {value}}; }

// Whether the one-word a is at most `limit`. Public by design: the tests and the search answer
// such small numbers outright (a key's candidates have their top bit set, so are never that small).
bool one_word_at_most(const bignum* a, uint32_t limit) {
  return a->length == 1 && tz_declassify(bn_ct::lt(limit, a->words[0])) == 0;
}

bool at_most_one(const bignum* a) { return a->sign == 1 || a->length == 0 || one_word_at_most(a, 1); }

// The working values of a test on the odd n (above 3): n and m = n - 1 on limbs, and the
// Montgomery modulus n in constant flow, since n may become a secret prime.
class odd_modulus {
 public:
  // `more` carves the test's own working values from the same block.
  template <typename More>
  odd_modulus(const bignum* n, More&& more)
      : k_(bn_limbs::limbs_for<L>(static_cast<size_t>(n->length))), block_([&](bn_limbs::arena& a) {
          n_ = a.take<L>(k_);
          m_ = a.take<L>(k_);
          mod_work_ = a.take<L>(modulus::scratch_limbs(k_));
          more(a);
        }) {
    if (!block_.ok()) return;
    bn_limbs::pack(n_, n->words, static_cast<size_t>(n->length));
    bn_ct::copy_n(m_, n_, k_);
    m_[0] -= 1;  // n is odd: no borrow
    mod_.emplace(n_, k_, mod_work_);
  }
  bool ok() const { return mod_.has_value(); }
  size_t limbs() const { return k_; }
  const L* m() const { return m_; }
  const modulus& mod() const { return *mod_; }

 private:
  size_t k_;
  L* n_ = nullptr;
  L* m_ = nullptr;
  L* mod_work_ = nullptr;
  bn_limbs::carved block_;
  std::optional<modulus> mod_;
};

int fermat(const bignum* n, uint32_t base) {
  if (base < 2 || at_most_one(n)) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return composite;
  }
  // Public by design: an even n (the search's candidates are odd) takes the division's way.
  if (tz_declassify(n->words[0] & 1) == 0) {
    working_records<1> w({n->length});
    if (!w.ok()) {
      crypto_error(CRYPTO_ERR_NO_MEMORY);
      return no_memory;
    }
    bignum* t = w[0];
    const bignum one = one_word(1), b = one_word(base);
    if (bn_sub(n, &one, &t) == nullptr || bn_mod_exp(&b, t, n, &t) == nullptr) return no_memory;
    return is_one(t) ? probable_prime : composite;
  }
  const size_t k = bn_limbs::limbs_for<L>(static_cast<size_t>(n->length));
  L *z, *work;
  const odd_modulus om(n, [&](bn_limbs::arena& a) {
    z = a.take<L>(k);
    work = a.take<L>(modulus::power_scratch(k, k * limb_bits) + k);
  });
  if (!om.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return no_memory;
  }
  const L b = base;
  om.mod().to_form(z, &b, 1);
  om.mod().power(z, z, om.m(), k * limb_bits, work);
  // Public by design: the verdict.
  return tz_declassify(bn_ct::eq_n(z, om.mod().one(), k)) != 0 ? probable_prime : composite;
}

// The strong test in constant flow. With m = n - 1 = q 2^s, base a passes when a^q is 1 or one of
// a^q, a^2q, ..., a^(2^(s-1) q) is -1. Those are a^(m >> j) for j = s down to 1: the power of m's
// bits above the lowest `serial` is taken with the fixed window, then the `serial` lowest bits one
// at a time (square, and multiply by a under a mask), so that every a^(m >> j) for j up to
// `serial` passes by; which of them count is decided by masks on s. A fixed count of squarings
// whatever s is.
int miller_rabin(const bignum* n, int strength, next_byte_fn next_byte) {
  const int32_t len = n->length;
  if (len == 0) return composite;
  if (one_word_at_most(n, 3)) return n->words[0] >= 2 ? probable_prime : composite;
  // Public by design: an even n is rejected at once (the search's candidates are odd).
  if (tz_declassify(n->words[0] & 1) == 0) return composite;
  // From here n is odd and at least 5, so base 2 lies in 2 to n - 2.
  const int64_t iterations = strength < 2 ? 1 : (static_cast<int64_t>(strength) + 1) / 2;

  const size_t k = bn_limbs::limbs_for<L>(static_cast<size_t>(len));
  const size_t total_bits = k * limb_bits;
  // The base on limbs and in the form, the power, a product, -1 in the form, m's bits above
  // `serial`, the power's working limbs; m's and the base's words for the draws.
  L *base, *z, *t, *minus_one, *high, *power_work;
  uint32_t *m_words, *a_words;
  const odd_modulus om(n, [&](bn_limbs::arena& a) {
    base = a.take<L>(k);
    z = a.take<L>(k);
    t = a.take<L>(k);
    minus_one = a.take<L>(k);
    high = a.take<L>(k);
    power_work = a.take<L>(modulus::power_scratch(k, total_bits));
    m_words = a.take<uint32_t>(static_cast<size_t>(len));
    a_words = a.take<uint32_t>(static_cast<size_t>(len));
  });
  if (!om.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return no_memory;
  }
  const modulus& ctx = om.mod();
  const L* m = om.m();
  for (int32_t i = 0; i < len; ++i) m_words[i] = n->words[i];
  m_words[0] -= 1;
  bn_limbs::sub_n(minus_one, m, ctx.one(), k);  // (n - 1) R = n - R mod n
  bn_limbs::add_1(minus_one, minus_one, k, L(1));

  const L s = bn_ct::trailing_zeros_n(m, k);
  size_t serial = serial_bits;
  // Public by design: more trailing zeros than `serial` (one odd candidate in 2^32) takes every
  // bit one at a time; that this happened is all it shows.
  if (tz_declassify(bn_ct::lt(static_cast<L>(serial), s)) != 0) serial = total_bits;
  bn_ct::shift_public_n(high, m, k, serial, true);

  for (int64_t it = 0; it < iterations; ++it) {
    for (int draws = 0;; ++draws) {
      if (draws == useless_draws_limit) {
        bn_ct::zero_n(a_words, static_cast<size_t>(len));
        a_words[0] = 2;
        break;
      }
      bn_internal::random_below_words(a_words, m_words, len, next_byte);
      uint32_t above_one = 0;
      for (int32_t i = 1; i < len; ++i) above_one |= a_words[i];
      above_one |= a_words[0] >> 1;
      // Public by design: a base of 0 or 1 is drawn again (the bytes drawn show it anyway).
      if (tz_declassify(bn_ct::is_zero(above_one)) == 0) break;
    }
    base[k - 1] = 0;
    bn_limbs::pack(base, a_words, static_cast<size_t>(len));
    ctx.to_form(base, base, k);
    ctx.power(z, base, high, total_bits - serial, power_work);
    L pass = 0;
    for (size_t j = serial; j >= 1; --j) {
      if (j < serial) {
        ctx.sqr(z, z);
        ctx.mul(t, z, base);
        const L bit = static_cast<L>((m[j / limb_bits] >> (j % limb_bits)) & 1);
        bn_ct::select_n(z, bn_ct::mask_of(bit), t, z, k);
      }
      // z = a^(m >> j): a^q when j = s, a^(2^(s - j) q) for the j below.
      const L at_s = bn_ct::eq(static_cast<L>(j), s), up_to_s = static_cast<L>(~bn_ct::lt(s, static_cast<L>(j)));
      pass |= static_cast<L>((at_s & bn_ct::eq_n(z, ctx.one(), k)) | (up_to_s & bn_ct::eq_n(z, minus_one, k)));
    }
    // Public by design: the verdict of each base; a composite is dropped.
    if (tz_declassify(pass) == 0) return composite;
  }
  return probable_prime;
}

int test_candidate(const bignum* x, int test, next_byte_fn next_byte) {
  if (test > 0) return fermat(x, static_cast<uint32_t>(test));
  // INT_MIN has no negation; INT_MAX asks for the same number of bases.
  return miller_rabin(x, test == INT_MIN ? INT_MAX : -test, next_byte);
}

// The sieve keeps, for each table prime l, the step (counted from the current window's first) of
// the next candidate that l divides, and for safe primes the step of the next whose double plus
// one l divides: residues of x in the form a window wants, both below l. They say much about the
// candidate, which may become a secret prime.
struct sieve_table {
  uint16_t divides[table_size];
  uint16_t divides_double[table_size];
  ~sieve_table() { crypto_wipe(this, sizeof *this); }
};

// (a - r) / 2 mod the odd l, for a and r below l: the first step j at which x + 2j = a mod l, for
// x = r mod l.
uint16_t first_step(uint32_t a, uint32_t r, uint32_t l) {
  uint32_t d = a - r;
  d += l & bn_ct::lt(a, r);
  d += l & bn_ct::mask_of(d & 1);
  return static_cast<uint16_t>(d >> 1);
}

// The limbs of a window's bit set, a bit a step: 128 steps for each word of the start, four for
// each bit, so that a window holds no prime about once in 10^5 searches (primes near x lie some
// (ln x) / 2 steps apart); at most 2^19 steps.
size_t window_limbs(int32_t length) {
  const size_t words = static_cast<size_t>(length) < 4096 ? static_cast<size_t>(length) : 4096;
  return words * 128 / limb_bits;
}

// Sets in `hits` (n limbs, a bit a step) the window's steps whose candidates a table prime
// divides, as `next` gives them, and moves `next` on to the following window. For each prime the
// limbs of the window are marked in turn: below limb_bits a shifted pattern of its multiples; above
// it, at most one bit, kept by a mask.
void mark(L* hits, size_t n, uint16_t* next) {
  for (int32_t i = 0; i < table_size; ++i) {
    const L l = small_primes[i];
    L pattern = 1, always = 0, step = limb_bits;
    if (l < limb_bits) {
      pattern = 0;
      for (L b = 0; b < limb_bits; b += l) pattern |= L(1) << b;
      always = ~L(0);
      step = limb_bits % l;
    }
    L t = next[i];
    for (size_t k = 0; k < n; ++k) {
      const L d = t - step;
      const L within = bn_ct::mask_of(static_cast<L>(d >> (limb_bits - 1)));  // t below step
      hits[k] |= static_cast<L>(pattern << (t & (limb_bits - 1))) & (within | always);
      t = d + (l & within);
    }
    next[i] = static_cast<uint16_t>(t);
  }
}

// Gives the record in the slot room for `words` words, moving its value to a new record when it
// has too little. Needed only when the candidate outgrows the L + 1 words it was given.
bool ensure_room(bignum** xs, int64_t words) {
  bignum* x = *xs;
  if (x->capacity >= words) return true;
  bignum* grown = bn_reserve(nullptr, bn_internal::word_count(words));
  if (grown == nullptr) return false;
  std::memcpy(grown->words, x->words, 4 * static_cast<size_t>(x->length));
  grown->length = x->length;
  grown->sign = x->sign;
  bn_free(x);
  *xs = grown;
  return true;
}

// x = x + d in the slot's record, for a d that may be secret. The words are added in place over
// the whole length, whatever the carries; only a carry out of the top word, which grows the
// record, is made public.
bool advance(bignum** xs, uint32_t d) {
  if (!ensure_room(xs, static_cast<int64_t>((*xs)->length) + 1)) return false;
  bignum* x = *xs;
  const uint32_t carry = bn_limbs::add_1(x->words, x->words, static_cast<size_t>(x->length), d);
  // Public by design: the candidate outgrowing its words, as only one at a power of 2^32 can.
  x->words[x->length] = carry;
  x->length += static_cast<int32_t>(tz_declassify(carry));
  return true;
}

// Whether a < b, for the non-negative a and b: their lengths are public, their words need not
// be, and the answer is made public here, where a candidate meets its bound.
bool below(const bignum* a, const bignum* b) {
  if (a->sign != b->sign) return a->sign == 1;
  if (a->length != b->length) return (a->length < b->length) != (a->sign == 1);
  const size_t n = static_cast<size_t>(a->length);
  const uint32_t lt = a->sign == 1 ? bn_ct::lt_n(b->words, a->words, n) : bn_ct::lt_n(a->words, b->words, n);
  return tz_declassify(lt) != 0;
}

// x = 2x + 1 in the slot's record.
bool double_plus_one(bignum** xs) {
  if (!ensure_room(xs, static_cast<int64_t>((*xs)->length) + 1)) return false;
  if (bn_shift_left(*xs, 1, xs) == nullptr) return false;
  (*xs)->words[0] |= 1;
  return true;
}

void set_zero(bignum* x) {
  crypto_wipe(x->words, 4 * static_cast<size_t>(x->capacity));
  x->length = 0;
  x->sign = 0;
}

// The search from a start above table_top, held in the slot's record with room for L + 1 words.
// Returns the record, or null after a failure that has been reported.
bignum* search(bignum** xs, const bignum* bound, int test, bool safe, next_byte_fn next_byte) {
  if (safe && bn_shift_right(*xs, 1, xs) == nullptr) return nullptr;
  (*xs)->words[0] |= 1;  // the start is above table_top, so x is not zero

  sieve_table sieve;
  for (int32_t i = 0; i < table_size; ++i) {
    const uint32_t l = small_primes[i];
    const uint32_t r = words_mod_word((*xs)->words, (*xs)->length - 1, l);
    sieve.divides[i] = first_step(0, r, l);
    sieve.divides_double[i] = safe ? first_step(l >> 1, r, l) : 0;  // 2(x + 2j) + 1 = 0: x + 2j = (l - 1) / 2
  }
  const size_t n = window_limbs((*xs)->length);
  const L window_steps = static_cast<L>(n * limb_bits);
  L* left;  // the window's survivors not yet tested
  bn_limbs::carved room([&](bn_limbs::arena& a) { left = a.take<L>(n); });
  if (!room.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }

  for (;;) {
    bn_ct::zero_n(left, n);
    mark(left, n, sieve.divides);
    if (safe) mark(left, n, sieve.divides_double);
    for (size_t k = 0; k < n; ++k) left[k] = static_cast<L>(~left[k]);
    L at = 0;  // x is the window's first candidate plus 2 at
    // Public by design: whether the window has a survivor left to test. Before the prime is
    // found every survivor tested fails, so this shows how many the window held, not where.
    while (tz_declassify(bn_ct::is_zero_n(left, n)) == 0) {
      const L j = bn_ct::take_lowest_n(left, n);
      if (!advance(xs, static_cast<uint32_t>(2 * (j - at)))) return nullptr;
      at = j;

      int v = test_candidate(*xs, test, next_byte);
      if (v == no_memory) return nullptr;
      if (v == composite) continue;
      if (safe) {
        if (!double_plus_one(xs)) return nullptr;
        if (bound == nullptr || below(*xs, bound)) {
          v = test_candidate(*xs, test, next_byte);
          if (v == no_memory) return nullptr;
          if (v == composite) {
            if (bn_shift_right(*xs, 1, xs) == nullptr) return nullptr;
            continue;
          }
        }
      }
      // Public by design: a prime at or above the bound is not handed out.
      if (bound != nullptr && !below(*xs, bound)) set_zero(*xs);
      return *xs;
    }
    if (!advance(xs, static_cast<uint32_t>(2 * (window_steps - at)))) return nullptr;
  }
}

}  // namespace

int bn_fermat_test(const bignum* n, uint32_t base) { return fermat(n, base) == probable_prime ? 1 : 0; }

int bn_miller_rabin(const bignum* n, int strength, next_byte_fn next_byte) {
  return miller_rabin(n, strength, next_byte) == probable_prime ? 1 : 0;
}

uint32_t words_mod_word(const uint32_t* w, int32_t top, uint32_t d) {
  return top < 0 ? 0 : bn_limbs::word_divisor<uint32_t>(d).divide(nullptr, w, static_cast<size_t>(top) + 1);
}

bignum* bn_next_prime(const bignum* start, const bignum* bound, int test, int safe, next_byte_fn next_byte,
                      bignum** slot) {
  // Negative starts, of any length, and zero count as one-word starts.
  const bool from_table = start->sign == 1 || start->length == 0 || one_word_at_most(start, table_top);
  if (test == 1 && !from_table) {  // a Fermat base of 1 fails every candidate; the table needs no test
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  if (bound != nullptr) {
    if (at_most_one(bound)) {
      crypto_error(CRYPTO_ERR_BAD_INPUT);
      return nullptr;
    }
    if (!below(start, bound)) {
      crypto_error(CRYPTO_ERR_RANGE);
      return nullptr;
    }
  }

  if (from_table) {
    uint32_t p = 2;
    if (start->sign == 0 && start->length == 1 && start->words[0] > 2)
      p = *std::lower_bound(small_primes, small_primes + table_size, start->words[0]);
    bignum* r = bn_reserve(slot, 1);
    if (r == nullptr) return nullptr;
    bn_set_word(r, p, 1);
    return r;
  }

  const int64_t room = (bound != nullptr ? bound->length : static_cast<int64_t>(start->length) + 1) + 1;
  bignum* own = nullptr;
  bignum** xs = slot != nullptr ? slot : &own;
  if (*xs == start) {
    if (start->capacity < room) {
      crypto_error(CRYPTO_ERR_BAD_INPUT);
      return nullptr;
    }
  } else {
    const int32_t n = start->length;
    const uint32_t* from = start->words;
    bignum* x = bn_reserve(xs, bn_internal::word_count(room));
    if (x == nullptr) return nullptr;
    std::memcpy(x->words, from, 4 * static_cast<size_t>(n));
    x->length = n;
  }
  bignum* found = search(xs, bound, test, safe != 0, next_byte);
  if (found == nullptr) {
    set_zero(*xs);
    bn_free(own);
  }
  return found;
}
