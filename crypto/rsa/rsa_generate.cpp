// Key generation.
//
// Each prime is found by drawing one random candidate of h = bits/2 bits with its two top bits
// set (so that the product of two has exactly 2h bits) and its lowest bit set, and letting the
// sieved search walk from it to the next probable prime, in place in a record with the room the
// search asks for. A draw is spent and another made when that prime is not below 2^h, when
// p - 1 shares a factor with e (no d would exist), or when q - 1 equals p - 1.
//
// Everything is computed before the first field is written, so a failure halfway leaves no
// secret in the caller's buffer.
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"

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

// What the two prime searches share.
struct prime_search {
  const bignum* bound;  // 2^h
  const bignum* e;
  const bignum* one;
  uint32_t h;
  int test;
  next_byte_fn next_byte;
  bignum** gcd;  // working room for gcd(e, p - 1)

  // Leaves p - 1 in *x for a prime p below the bound with p - 1 coprime to e and, when `other`
  // is given, different from it. False after a failure that the number layer reported.
  bool find(bignum** x, const bignum* other) const {
    for (;;) {
      if (bn_random_below(bound, next_byte, x) == nullptr) return false;
      for (uint32_t bit : {h - 1, h - 2, 0u})
        if ((*x = bn_set_bit(*x, bit, 1)) == nullptr) return false;
      if (bn_next_prime(*x, bound, test, 0, next_byte, x) == nullptr) return false;
      if ((*x)->length == 0) continue;
      if (bn_sub(*x, one, x) == nullptr || bn_gcd(e, *x, gcd) == nullptr) return false;
      if (!bn_internal::is_one(*gcd)) continue;
      if (other != nullptr && bn_cmp(*x, other) == 0) continue;
      return true;
    }
  }
};

// Writes the numbers one after another from `at` on, each in `field_bytes` bytes.
void write_fields(uint8_t* at, int32_t field_bytes, std::initializer_list<const bignum*> fields) {
  for (const bignum* f : fields) at += bn_to_bytes(f, at, field_bytes, 1);
}

}  // namespace

uint8_t* rsa_generate(int bits, int flags, const uint8_t* exponent, uint8_t* out, next_byte_fn next_byte) {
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

  // Sizes: 2^h takes h/32 + 1 words and the search wants one more for its candidate; values
  // below 2^h (the primes and the CRT fields) fit that too, and products of two of them twice it.
  const int32_t half = static_cast<int32_t>(h / 32) + 2;
  const int32_t e_words = words_for_bytes(exponent[0]);
  working_records w;
  bignum** e = w.slot(e_words);
  bignum** bound = w.slot(half);
  bignum** one = w.slot(1);
  bignum** gcd = w.slot(e_words > half ? e_words : half);
  bignum** p1 = w.slot(half);
  bignum** q1 = w.slot(half);
  bignum** phi = w.slot(2 * half);
  bignum** d = w.slot(2 * half);
  bignum** n = w.slot(2 * half);
  bignum** dp = w.slot(half);
  bignum** dq = w.slot(half);
  bignum** qinv = w.slot(half);
  if (!w.ok()) return nullptr;
  bn_from_bytes(1, exponent + 1, exponent[0], e);
  bn_set_word(*one, 1, 1);
  *bound = bn_set_bit(*bound, h, 1);

  uint8_t* blob = out != nullptr ? out : static_cast<uint8_t*>(std::malloc(total));
  if (blob == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  blob[0] = static_cast<uint8_t>(kind);
  blob[1] = static_cast<uint8_t>(bits >> 8);
  blob[2] = static_cast<uint8_t>(bits);

  const prime_search search{*bound, *e, *one, h, test, next_byte, gcd};
  bool ok = search.find(p1, nullptr) && search.find(q1, *p1) && bn_mul(*p1, *q1, phi) != nullptr &&
            bn_mod_inverse(*e, *phi, d) != nullptr;
  if (ok && kind == plain_private) {
    ok = bn_add(*p1, *one, p1) != nullptr && bn_add(*q1, *one, q1) != nullptr && bn_mul(*p1, *q1, n) != nullptr;
    if (ok) {
      bn_to_bytes(*n, blob + header_bytes, nb, 1);
      bn_to_bytes(*d, blob + header_bytes + nb, nb, 1);
    }
  } else if (ok) {
    if (bn_cmp(*p1, *q1) < 0) std::swap(*p1, *q1);
    ok = bn_div(*d, *p1, nullptr, dp) != nullptr && bn_div(*d, *q1, nullptr, dq) != nullptr &&
         bn_add(*p1, *one, p1) != nullptr && bn_add(*q1, *one, q1) != nullptr &&
         bn_mod_inverse(*q1, *p1, qinv) != nullptr;
    if (ok) write_fields(blob + header_bytes, pb, {*p1, *q1, *dp, *dq, *qinv});
  }
  if (!ok && blob != out) std::free(blob);
  return ok ? blob : nullptr;
}
