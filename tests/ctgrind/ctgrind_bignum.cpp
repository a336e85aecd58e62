// The number layer's constant-time ways, and one variable-time way that the check must flag.
#include <initializer_list>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "ctgrind.h"

namespace {
bignum* number(ctgrind::bytes_source& source, int bytes) {
  uint8_t b[512];
  source.fill(b, static_cast<size_t>(bytes));
  b[bytes - 1] |= 1;
  return bn_from_bytes(1, b, bytes, nullptr);
}
}  // namespace

// The sliding window of the public-exponent way chooses its steps by the exponent's bits.
TZ_CTGRIND_CASE(leak_sliding_window, true) {
  ctgrind::bytes_source source{3};
  bignum* base = number(source, 64);
  bignum* exponent = number(source, 64);
  bignum* modulus = number(source, 64);
  ctgrind::secret(exponent->words, 4 * static_cast<size_t>(exponent->length));
  bignum* r = bn_mod_exp(base, exponent, modulus, nullptr);
  ctgrind::reveal(r->words, 4 * static_cast<size_t>(r->capacity));
  for (bignum* b : {base, exponent, modulus, r}) bn_free(b);
}

// The constant-time way, the exponent secret (the base and modulus go through the record layer's
// shortcuts first), for both limb widths.
TZ_CTGRIND_CASE(mod_exp_constant_time, false) {
  ctgrind::bytes_source source{4};
  for (int bytes : {8, 60, 128}) {
    bignum* base = number(source, bytes + 8);
    bignum* exponent = number(source, bytes);
    bignum* modulus = number(source, bytes);
    for (auto path : {bn_internal::limb_path::portable, bn_internal::limb_path::automatic}) {
      ctgrind::secret(exponent->words, 4 * static_cast<size_t>(exponent->length));
      bignum* r = bn_internal::mod_exp(base, exponent, modulus, true, path, nullptr);
      ctgrind::reveal(r, 12 + 4 * static_cast<size_t>(r->capacity));
      bn_free(r);
    }
    for (bignum* b : {base, exponent, modulus}) {
      ctgrind::reveal(b->words, 4 * static_cast<size_t>(b->length));
      bn_free(b);
    }
  }
}
