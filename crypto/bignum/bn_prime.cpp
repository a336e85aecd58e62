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
// The search. Residues of the odd start modulo the 1025 table primes are computed once; each
// further even offset moves every residue on by 2 with a compare and subtract, and an offset at
// which some residue is 0 (or, for safe primes, at which twice the candidate plus one is 0) is
// passed over without touching the candidate. The candidate is moved up to a surviving offset in
// one addition, and only then tested.
#include <algorithm>
#include <climits>
#include <cstring>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"

namespace {

using bn_internal::is_one;
using bn_internal::working_records;

constexpr int32_t table_size = 1025;
constexpr uint32_t table_top = 8171;  // the last table prime: one-word starts up to it need no search

// After this many draws in a row that give a base of 0 or 1 the byte source is taken to be
// stuck, and the iteration uses base 2 rather than draw for ever.
constexpr int useless_draws_limit = 64;

// What the internal tests return: a failure to get memory must stop the search, not read as
// composite.
enum verdict : int { no_memory = -1, composite = 0, probable_prime = 1 };

bignum one_word(uint32_t value) { return bignum{1, 0, value != 0 ? 1 : 0, {value}}; }

bool at_most_one(const bignum* a) { return a->sign == 1 || a->length == 0 || is_one(a); }

int fermat(const bignum* n, uint32_t base) {
  if (base < 2 || at_most_one(n)) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return composite;
  }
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

int miller_rabin(const bignum* n, int strength, next_byte_fn next_byte) {
  const int32_t len = n->length;
  if (len == 0) return composite;
  if (len == 1 && n->words[0] <= 3) return n->words[0] >= 2 ? probable_prime : composite;
  if ((n->words[0] & 1) == 0) return composite;
  // From here n is odd and at least 5, so base 2 lies in 2 to n - 2.
  const int64_t iterations = strength < 2 ? 1 : (static_cast<int64_t>(strength) + 1) / 2;

  working_records<6> w({len, len, len, len, len, 2 * static_cast<int64_t>(len)});
  if (!w.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return no_memory;
  }
  bignum *modulus = w[0], *m = w[1], *q = w[2], *a = w[3], *y = w[4], *square = w[5];
  std::memcpy(modulus->words, n->words, 4 * static_cast<size_t>(len));
  modulus->length = len;
  std::memcpy(m->words, n->words, 4 * static_cast<size_t>(len));
  m->words[0] -= 1;  // n is odd: no borrow
  m->length = len;
  const int32_t s = bn_lowest_bit(m);
  if (bn_shift_right(m, static_cast<uint32_t>(s), &q) == nullptr) return no_memory;

  for (int64_t it = 0; it < iterations; ++it) {
    for (int draws = 0;; ++draws) {
      if (draws == useless_draws_limit) {
        bn_set_word(a, 2, 1);
        break;
      }
      if (bn_random_below(m, next_byte, &a) == nullptr) return no_memory;
      if (a->length != 0 && !is_one(a)) break;
    }
    if (bn_mod_exp(a, q, modulus, &y) == nullptr) return no_memory;
    for (int32_t j = 0;;) {
      if (is_one(y)) {
        if (j == 0) break;
        return composite;  // a square root of 1 other than -1
      }
      if (bn_cmp(y, m) == 0) break;
      if (++j == s) return composite;
      if (bn_mul(y, y, &square) == nullptr || bn_div(square, modulus, nullptr, &y) == nullptr) return no_memory;
    }
  }
  return probable_prime;
}

int test_candidate(const bignum* x, int test, next_byte_fn next_byte) {
  if (test > 0) return fermat(x, static_cast<uint32_t>(test));
  // INT_MIN has no negation; INT_MAX asks for the same number of bases.
  return miller_rabin(x, test == INT_MIN ? INT_MAX : -test, next_byte);
}

// Moves every residue on by `step` (0 or 2, so one subtraction reduces it) and tells whether the
// candidate there survives: no table prime divides it, nor, when Safe, twice it plus one. The
// latter is r = (p - 1) / 2, since 2r + 1 lies below 2p and is odd.
template <bool Safe>
bool survives(uint32_t* residue, uint32_t step) {
  uint32_t hits = 0;
  for (int32_t i = 0; i < table_size; ++i) {
    const uint32_t p = small_primes[i];
    uint32_t r = residue[i] + step;
    r = r >= p ? r - p : r;
    residue[i] = r;
    hits |= static_cast<uint32_t>(r == 0);
    if (Safe) hits |= static_cast<uint32_t>(r == p >> 1);
  }
  return hits == 0;
}

// The residues say much about the candidate, which may become a secret prime.
struct residue_table {
  uint32_t r[table_size];
  ~residue_table() { crypto_wipe(r, sizeof r); }
};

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

// x = x + d in the slot's record.
bool advance(bignum** xs, uint32_t d) {
  if (d == 0) return true;
  if (!ensure_room(xs, static_cast<int64_t>((*xs)->length) + 1)) return false;
  const bignum step = one_word(d);
  return bn_add(*xs, &step, xs) != nullptr;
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

  residue_table residue;
  for (int32_t i = 0; i < table_size; ++i)
    residue.r[i] = words_mod_word((*xs)->words, (*xs)->length - 1, small_primes[i]);

  uint32_t pending = 0;  // x + pending is the candidate at the current offset
  for (uint32_t step = 0;; step = 2) {
    // Offsets are counted from x, which is moved up before the count could wrap.
    if (pending > UINT32_MAX - step) {
      if (!advance(xs, pending)) return nullptr;
      pending = 0;
    }
    pending += step;
    if (!(safe ? survives<true>(residue.r, step) : survives<false>(residue.r, step))) continue;
    if (!advance(xs, pending)) return nullptr;
    pending = 0;

    int v = test_candidate(*xs, test, next_byte);
    if (v == no_memory) return nullptr;
    if (v == composite) continue;
    if (safe) {
      if (!double_plus_one(xs)) return nullptr;
      if (bound == nullptr || bn_cmp(*xs, bound) < 0) {
        v = test_candidate(*xs, test, next_byte);
        if (v == no_memory) return nullptr;
        if (v == composite) {
          if (bn_shift_right(*xs, 1, xs) == nullptr) return nullptr;
          continue;
        }
      }
    }
    if (bound != nullptr && bn_cmp(*xs, bound) >= 0) set_zero(*xs);
    return *xs;
  }
}

}  // namespace

int bn_fermat_test(const bignum* n, uint32_t base) { return fermat(n, base) == probable_prime ? 1 : 0; }

int bn_miller_rabin(const bignum* n, int strength, next_byte_fn next_byte) {
  return miller_rabin(n, strength, next_byte) == probable_prime ? 1 : 0;
}

uint32_t words_mod_word(const uint32_t* w, int32_t top, uint32_t d) {
  uint64_t r = 0;
  for (int32_t i = top; i >= 0; --i) r = ((r << 32) | w[i]) % d;
  return static_cast<uint32_t>(r);
}

bignum* bn_next_prime(const bignum* start, const bignum* bound, int test, int safe, next_byte_fn next_byte,
                      bignum** slot) {
  // Negative starts, of any length, and zero count as one-word starts.
  const bool from_table =
      start->sign == 1 || start->length == 0 || (start->length == 1 && start->words[0] <= table_top);
  if (test == 1 && !from_table) {  // a Fermat base of 1 fails every candidate; the table needs no test
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  if (bound != nullptr) {
    if (at_most_one(bound)) {
      crypto_error(CRYPTO_ERR_BAD_INPUT);
      return nullptr;
    }
    if (bn_cmp(start, bound) >= 0) {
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
