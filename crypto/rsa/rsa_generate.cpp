// Key generation.
//
// Each prime is found by drawing one random candidate of h = bits/2 bits with its two top bits
// set (so that the product of two has exactly 2h bits) and its lowest bit set, and letting the
// sieved search walk from it to the next probable prime, in place in a record with the room the
// search asks for. A draw is spent and another made when that prime is not below 2^h, when
// p - 1 shares a factor with e (no d would exist), or when q - 1 equals p - 1.
//
// Constant flow. What may show in time is how many candidates were rejected and why (rsa.h says
// exactly what); each rejection is declassified at the point that makes it, in the search
// (bn_prime.cpp) and below.
// Everything about the accepted primes runs on fixed-length limbs in constant flow (bn_ct.h):
// the gcd with e, the order of p and q, and the exponents. d and the CRT exponents are the
// inverses of the public e, found without dividing by a secret: for a modulus M (phi, p - 1 or
// q - 1) coprime to e, e d = 1 + k M with k = -M^-1 mod e, a binary inversion modulo the public e,
// and d = (1 + k M) / e is an exact division by e, a product by e's inverse modulo a power of two.
// qInv is q^(p - 2) mod p.
//
// Everything is computed before the first field is written, so a failure halfway leaves no
// secret in the caller's buffer.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"
#include "crypto/secret.h"

using namespace rsa_internal;

const uint8_t rsa_exponent_3[2] = {0x01, 0x03};
const uint8_t rsa_exponent_65537[4] = {0x03, 0x01, 0x00, 0x01};

namespace {

constexpr int min_bits = 64;
constexpr int max_bits = 65534;

// The prime search's test selector for the flag word's t.
int search_test(int t, int bits) {
  if (t == 0) return bits >= 512 ? -12 : -80;
  return t < 12 ? t : -t;
}

// An odd counted exponent of at least 3, read from its bytes.
bool exponent_usable(const uint8_t* exponent) {
  const int length = exponent[0];
  if (length == 0 || (exponent[length] & 1) == 0) return false;
  for (int i = 1; i < length; ++i)
    if (exponent[i] != 0) return true;
  return exponent[length] >= 3;
}

using L = bn_ct::limb;
using modulus = bn_ct::modulus<L>;
constexpr size_t limb_bits = bn_ct::limb_bits<L>;

// A source whose draws are rejected this many times in a row for one prime is taken to be
// broken: with the exponent that rejects the most primes, about nine in ten, a sound source gets
// there once in 10^45 keys.
constexpr int draws_limit = 1000;

// Stack the generator may use below rsa_generate's frame, scrubbed on the way out.
constexpr size_t generate_stack = 32 * 1024;

enum outcome { found, failed, broken_source };

// The fixed-length values of one generation: the primes less one, on k limbs each.
struct key_limbs {
  size_t k;   // limbs of a value below 2^h
  size_t ke;  // limbs of e
  L* e;
  L* e_inverse;  // e^-1 modulo 2^(2k limb_bits): public
  L* p1;
  L* q1;
  L* work;  // what the inversions and products need
  static size_t work_limbs(size_t k, size_t ke) {
    const size_t inverse = bn_ct::inverse_odd_scratch(2 * k, ke);
    const size_t exact = 3 * k + 2 * ke + 2 * k + 4 * k;  // y, d, product room
    const size_t fermat = modulus::scratch_limbs(k) + modulus::power_scratch(k, k * limb_bits) + 2 * k;
    const size_t most = inverse > fermat ? inverse : fermat;
    return (most > exact ? most : exact) + ke;
  }
};

// out (mn limbs) = e^-1 mod M for the M of mn limbs (at most 2k) coprime to e: (1 + t M) / e
// with t = -M^-1 mod e. work holds key_limbs::work_limbs limbs.
void inverse_of_e(L* out, const L* big_m, size_t mn, const key_limbs& v, L* work) {
  L* t = work;  // ke limbs
  L* rest = t + v.ke;
  bn_ct::inverse_odd(t, big_m, mn, v.e, v.ke, rest);
  bn_ct::sub_n(t, v.e, t, v.ke);  // -M^-1 mod e: the inverse is not zero, as e > 1
  L* y = rest;  // mn + ke + 1 limbs: t M + 1
  bn_ct::mul_n(y, big_m, mn, t, v.ke);
  bn_ct::add_1(y, y, mn + v.ke, L(1));
  bn_ct::divide_exact(out, y, v.e_inverse, mn, y + mn + v.ke + 1);
}

// What the two prime searches share.
struct prime_search {
  const bignum* bound;  // 2^h
  uint32_t h;
  int test;
  next_byte_fn next_byte;
  const key_limbs& v;
  uint32_t* last_draw;  // the words of the previous draw, bound->length of them
  bool drawn_before;
  int repeats;  // draws in a row equal to the one before

  // Leaves p - 1 on v.k limbs in p1 for a prime p below the bound with p - 1 coprime to e and,
  // when `other` is given, different from it. The candidate lives in the record in *x.
  outcome find(bignum** x, L* p1, const L* other) {
    const int32_t words = bound->length;
    for (int draw = 0; draw < draws_limit; ++draw) {
      if (bn_random_below(bound, next_byte, x) == nullptr) return failed;
      uint32_t differ = drawn_before ? 0u : 1u;
      for (int32_t i = 0; i < words; ++i) {
        const uint32_t w = i < (*x)->length ? (*x)->words[i] : 0;
        differ |= w ^ last_draw[i];
        last_draw[i] = w;
      }
      drawn_before = true;
      // Public by design: a source that gives the same draw three times in a row is broken; a
      // sound one never does. (Twice is how q meets p - 1 equal to its own.)
      repeats = tz_declassify(bn_ct::is_zero(differ)) != 0 ? repeats + 1 : 0;
      if (repeats == 2) return broken_source;
      for (uint32_t bit : {h - 1, h - 2, 0u})
        if ((*x = bn_set_bit(*x, bit, 1)) == nullptr) return failed;
      if (bn_next_prime(*x, bound, test, 0, next_byte, x) == nullptr) return failed;
      if ((*x)->length == 0) continue;  // no prime below the bound from there
      bn_ct::zero_n(p1, v.k);
      bn_ct::pack(p1, (*x)->words, static_cast<size_t>((*x)->length));
      p1[0] &= ~L(1);
      // Public by design: a prime whose p - 1 shares a factor with e is rejected. (The inverse
      // itself is not needed here.)
      L* inverse = v.work;
      const L coprime = bn_ct::inverse_odd(inverse, p1, v.k, v.e, v.ke, v.work + v.ke);
      if (tz_declassify(coprime) == 0) continue;
      // Public by design: q - 1 equal to p - 1 is rejected.
      if (other != nullptr && tz_declassify(bn_ct::eq_n(p1, other, v.k)) != 0) continue;
      return found;
    }
    return broken_source;
  }
};

// Writes the n limbs at `value` as `bytes` big-endian bytes at `at`; returns the end.
uint8_t* write_field(uint8_t* at, size_t bytes, const L* value, size_t n) {
  bn_ct::to_bytes(at, bytes, value, n);
  return at + bytes;
}

uint8_t* generate(int bits, int flags, const uint8_t* exponent, uint8_t* out, next_byte_fn next_byte) {
  const int t = (flags >> 8) & 0xFF;
  const int kind = flags & 0x7F;
  if (bits < min_bits || bits > max_bits || bits % 2 != 0 || (flags & ~0xFFFF) != 0 ||
      (kind != crt_private && kind != plain_private) || t == 1 || !exponent_usable(exponent)) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  const int test = search_test(t, bits);
  const uint32_t h = static_cast<uint32_t>(bits) / 2;
  const int32_t nb = modulus_bytes(bits);
  const int32_t pb = prime_bytes(bits);
  const size_t total = kind == crt_private ? header_bytes + 5 * static_cast<size_t>(pb)
                                           : header_bytes + 2 * static_cast<size_t>(nb);

  // The search's records: 2^h takes h/32 + 1 words and the search wants one more for its
  // candidate. The rest lives on limbs: k for a value below 2^h, twice that for products.
  const int32_t half = static_cast<int32_t>(h / 32) + 2;
  record_slots w;
  bignum** bound = w.slot(half);
  bignum** x = w.slot(half);
  if (!w.ok()) return nullptr;
  *bound = bn_set_bit(*bound, h, 1);

  key_limbs v{};
  v.k = (h + limb_bits - 1) / limb_bits;
  v.ke = (static_cast<size_t>(exponent[0]) + sizeof(L) - 1) / sizeof(L);
  const size_t k = v.k;
  // e, its inverse, p - 1, q - 1 (2k limbs each: their products are formed in place), phi, d, n,
  // dP, dQ, qInv, the work, and the last draw's words.
  L *phi, *d, *n, *crt;
  uint32_t* last_draw;
  bn_limbs::carved storage([&](bn_limbs::arena& a) {
    v.e = a.take<L>(v.ke);
    v.e_inverse = a.take<L>(2 * k);
    v.p1 = a.take<L>(2 * k);
    v.q1 = a.take<L>(2 * k);
    phi = a.take<L>(2 * k);
    d = a.take<L>(2 * k);
    n = a.take<L>(2 * k);
    crt = a.take<L>(3 * k);
    v.work = a.take<L>(key_limbs::work_limbs(k, v.ke));
    last_draw = a.take<uint32_t>(static_cast<size_t>(half));
  });
  if (!storage.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  bn_ct::from_bytes(v.e, v.ke, exponent + 1, exponent[0]);
  bn_ct::inverse_mod_power_of_two(v.e_inverse, v.e, v.ke, 2 * k, v.work);

  prime_search search{*bound, h, test, next_byte, v, last_draw, false, 0};
  outcome o = search.find(x, v.p1, nullptr);
  if (o == found) o = search.find(x, v.q1, v.p1);
  if (o != found) {
    if (o == broken_source) crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }

  uint8_t* blob = out != nullptr ? out : static_cast<uint8_t*>(std::malloc(total));
  if (blob == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  blob[0] = static_cast<uint8_t>(kind);
  blob[1] = static_cast<uint8_t>(bits >> 8);
  blob[2] = static_cast<uint8_t>(bits);
  uint8_t* field = blob + header_bytes;

  if (kind == crt_private) {
    // p above q, by masks.
    bn_ct::swap_n(bn_ct::lt_n(v.p1, v.q1, k), v.p1, v.q1, k);
  }
  bn_ct::mul_n(phi, v.p1, k, v.q1, k);
  L* dp = crt;
  L* dq = crt + k;
  L* qinv = crt + 2 * k;
  if (kind == plain_private) {
    inverse_of_e(d, phi, 2 * k, v, v.work);
    v.p1[0] |= 1;
    v.q1[0] |= 1;
    bn_ct::mul_n(n, v.p1, k, v.q1, k);
    field = write_field(field, static_cast<size_t>(nb), n, 2 * k);
    write_field(field, static_cast<size_t>(nb), d, 2 * k);
  } else {
    inverse_of_e(dp, v.p1, k, v, v.work);
    inverse_of_e(dq, v.q1, k, v, v.work);
    v.p1[0] |= 1;
    v.q1[0] |= 1;
    L* ctx_work = v.work;
    const modulus mod_p(v.p1, k, ctx_work);
    bn_ct::inverse_prime(qinv, v.q1, mod_p, ctx_work + modulus::scratch_limbs(k));
    for (const L* value : {v.p1, v.q1, dp, dq, qinv}) field = write_field(field, static_cast<size_t>(pb), value, k);
  }
  return blob;
}

}  // namespace

uint8_t* rsa_generate(int bits, int flags, const uint8_t* exponent, uint8_t* out, next_byte_fn next_byte) {
  return tz_scrubbed(generate_stack, [&] { return generate(bits, flags, exponent, out, next_byte); });
}
