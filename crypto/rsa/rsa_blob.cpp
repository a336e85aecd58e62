// The modulus and public blob of a private blob, and the RSA operation.
//
// The operation reads the blob's fields into working records sized from B, computes in them and
// writes the image back only when it fits the block, so a refused blob leaves the block as it
// was. Private powers go through the exponentiation engine's constant-time way, which exists for
// odd moduli only: hence an even modulus is refused rather than quietly taking the other way.
//
// The CRT form: with m1 = x^dP mod p and m2 = x^dQ mod q, the image is h q + m2 with
// h = (p + m1 - m2) qInv mod p. Adding p first keeps the difference non-negative, since
// m2 < q < p; and h q + m2 <= (p - 1) q + q - 1 < n.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"

using namespace rsa_internal;

namespace {

using bn_internal::limb_path;

bool is_even(const bignum* a) { return a->length == 0 || (a->words[0] & 1) == 0; }

// Fields of `bytes` bytes each from `at` on, one into each slot; `at` moves past them.
void read_fields(const uint8_t*& at, int32_t bytes, std::initializer_list<bignum**> slots) {
  for (bignum** s : slots) {
    bn_from_bytes(1, at, bytes, s);
    at += bytes;
  }
}

bignum* power(bignum** base, const bignum* exponent, const bignum* modulus, bool secret, bignum** slot) {
  return bn_internal::mod_exp(*base, exponent, modulus, secret, limb_path::automatic, slot);
}

// The images below leave x's image in *x and return 0, or the failure: -8 (reported by the
// caller) or -7 (reported by the number layer already).

// Kinds 17 and 18, whose fields start at `at`.
int plain_image(const uint8_t* at, uint8_t kind, int32_t nb, bignum** x) {
  const int32_t exponent_bytes = kind == public_key ? at[nb] : nb;
  working_records w;
  bignum** n = w.slot(words_for_bytes(nb));
  bignum** exponent = w.slot(words_for_bytes(exponent_bytes));
  if (!w.ok()) return CRYPTO_ERR_NO_MEMORY;
  read_fields(at, nb, {n});
  if (kind == public_key) ++at;
  read_fields(at, exponent_bytes, {exponent});
  if (is_even(*n)) return CRYPTO_ERR_BAD_KEY_BLOB;
  return power(x, *exponent, *n, kind == plain_private, x) != nullptr ? 0 : CRYPTO_ERR_NO_MEMORY;
}

// Kind 16, whose fields start at `at`.
int crt_image(const uint8_t* at, int32_t bits, bignum** x) {
  const int32_t pb = prime_bytes(bits);
  const int32_t pw = words_for_bytes(pb) + 1;
  working_records w;
  bignum** p = w.slot(pw);
  bignum** q = w.slot(pw);
  bignum** dp = w.slot(pw);
  bignum** dq = w.slot(pw);
  bignum** qinv = w.slot(pw);
  bignum** m1 = w.slot(pw);
  bignum** m2 = w.slot(pw);
  bignum** h = w.slot(pw);
  bignum** t = w.slot(2 * pw);
  if (!w.ok()) return CRYPTO_ERR_NO_MEMORY;
  read_fields(at, pb, {p, q, dp, dq, qinv});
  if (is_even(*p) || is_even(*q) || bn_cmp(*p, *q) <= 0) return CRYPTO_ERR_BAD_KEY_BLOB;
  const bool done = power(x, *dq, *q, true, m2) != nullptr && power(x, *dp, *p, true, m1) != nullptr &&
                    bn_add(*p, *m1, h) != nullptr && bn_sub(*h, *m2, h) != nullptr &&
                    bn_mul(*h, *qinv, t) != nullptr && bn_div(*t, *p, nullptr, h) != nullptr &&
                    bn_mul(*h, *q, t) != nullptr && bn_add(*t, *m2, x) != nullptr;
  return done ? 0 : CRYPTO_ERR_NO_MEMORY;
}

// rsa_blob_modulus, with -1 after a failure (reported) so that a modulus of no bytes is told
// apart.
int write_modulus(const uint8_t* private_blob, uint8_t* out) {
  const int32_t bits = blob_bits(private_blob);
  const int32_t nb = modulus_bytes(bits);
  if (private_blob[0] == plain_private) {
    std::memcpy(out, private_blob + header_bytes, static_cast<size_t>(nb));
    return nb;
  }
  if (private_blob[0] != crt_private) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return -1;
  }
  const int32_t pb = prime_bytes(bits);
  const int32_t pw = words_for_bytes(pb);
  working_records w;
  bignum** p = w.slot(pw);
  bignum** q = w.slot(pw);
  bignum** n = w.slot(2 * pw);
  if (!w.ok()) return -1;
  const uint8_t* at = private_blob + header_bytes;
  read_fields(at, pb, {p, q});
  bn_mul(*p, *q, n);
  // A shorter product would put the public blob's exponent early, where a reader of nb bytes of
  // n finds it.
  if ((bn_bit_length(*n) + 7) / 8 != nb) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return -1;
  }
  return bn_to_bytes(*n, out, 0, 1);
}

}  // namespace

int rsa_blob_modulus(const uint8_t* private_blob, uint8_t* out) {
  const int written = write_modulus(private_blob, out);
  return written >= 0 ? written : 0;
}

uint8_t* rsa_public_blob(const uint8_t* private_blob, const uint8_t* exponent, uint8_t* out) {
  const int32_t nb = modulus_bytes(blob_bits(private_blob));
  const size_t counted = 1 + static_cast<size_t>(exponent[0]);
  uint8_t* blob = out != nullptr ? out : static_cast<uint8_t*>(std::malloc(header_bytes + nb + counted));
  if (blob == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  blob[0] = public_key;
  blob[1] = private_blob[1];
  blob[2] = private_blob[2];
  const int written = write_modulus(private_blob, blob + header_bytes);
  if (written < 0) {
    if (blob != out) std::free(blob);
    return nullptr;
  }
  std::memcpy(blob + header_bytes + written, exponent, counted);
  return blob;
}

int rsa_transform(const uint8_t* blob, uint8_t* data) {
  const uint8_t kind = blob[0];
  const int32_t bits = blob_bits(blob);
  if ((kind != crt_private && kind != plain_private && kind != public_key) || (kind == crt_private && bits % 2 != 0)) {
    crypto_error(CRYPTO_ERR_BAD_KEY_BLOB);
    return 0;
  }
  const int32_t nb = modulus_bytes(bits);
  working_records w;
  // Room for the image too: the CRT form's h q + m2 may take two words more than the block.
  bignum** x = w.slot(words_for_bytes(nb) + 2);
  if (!w.ok()) return 0;
  bn_from_bytes(1, data, nb, x);
  const uint8_t* fields = blob + header_bytes;
  int status = kind == crt_private ? crt_image(fields, bits, x) : plain_image(fields, kind, nb, x);
  if (status == 0 && (bn_bit_length(*x) + 7) / 8 > nb) status = CRYPTO_ERR_BAD_KEY_BLOB;
  if (status != 0) {
    // The number layer has reported its own failures already.
    if (status == CRYPTO_ERR_BAD_KEY_BLOB) crypto_error(status);
    return 0;
  }
  bn_to_bytes(*x, data, nb, 1);
  return nb;
}
