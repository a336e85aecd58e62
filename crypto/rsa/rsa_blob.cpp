// The modulus and public blob of a private blob, and the RSA operation.
//
// The operation writes the image back only when it fits the block, so a refused blob leaves the
// block as it was.
//
// The private kinds run in constant flow on fixed-length limb arrays (bn_ct.h), sized from the
// blob's B alone: reading the fields, reducing the block modulo p, q or n, both powers, the
// recombination and the final length check take the same branches and touch the same addresses
// whatever the key and the block. Two facts become public by design, each at one point: whether
// the blob is well formed (checked on p and q before any power), and whether the image fits
// the block. A public key's power (kind 18) has nothing to hide and takes the modulus type's faster
// variable flow, straight on limbs: a call costs little more than its products.
//
// The CRT form: with m1 = x^dP mod p and m2 = x^dQ mod q, the image is h q + m2 with
// h = (m1 - m2) qInv mod p, the difference taken modulo p (m2 < q < p). Since h <= p - 1 and
// m2 <= q - 1, h q + m2 <= p q - 1.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/crypto.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"
#include "crypto/secret.h"

using namespace rsa_internal;

namespace {

using L = bn_ct::limb;
using modulus = bn_ct::modulus<L>;
constexpr size_t limb_bits = bn_ct::limb_bits<L>;

// Limbs that hold `bytes` bytes.
constexpr size_t limbs_for_bytes(int32_t bytes) { return (static_cast<size_t>(bytes) + sizeof(L) - 1) / sizeof(L); }

// Stack the private operation may use below rsa_transform's frame, scrubbed on the way out.
constexpr size_t transform_stack = 16 * 1024;

// The images below leave x's image in `image` (limbs of the block's size, or more) and return 0,
// or the failure: -8 (reported by the caller) or -7 (reported already).

// Kinds 17 and 18, whose n starts at `at`: x^e mod n for the exponent of eb bytes at e_at. Kind
// 17's d is secret: the constant flow, over every bit of its field. Kind 18's e and n are public,
// so they may choose branches: the variable flow, a call costing little more than its products.
int power_image(const uint8_t* at, int32_t nb, const uint8_t* e_at, int32_t eb, bn_ct::flow flow, const uint8_t* data,
                uint8_t* image, bn_internal::limb_path path) {
  // Fields of no bytes make one zero limb, which is refused below.
  const size_t k = nb > 0 ? limbs_for_bytes(nb) : 1;
  const size_t ke = eb > 0 ? limbs_for_bytes(eb) : 1;
  const size_t bits = flow == bn_ct::flow::constant ? ke * limb_bits : 8 * static_cast<size_t>(eb);
  L *n, *e, *x, *y, *mod_work, *power_work;
  bn_limbs::carved work([&](bn_limbs::arena& a) {
    n = a.take<L>(k);
    e = a.take<L>(ke);
    x = a.take<L>(k);
    y = a.take<L>(k);
    mod_work = a.take<L>(modulus::scratch_limbs(k, flow, k));
    power_work = a.take<L>(modulus::power_scratch(k, bits, flow) + k);
  });
  if (!work.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return CRYPTO_ERR_NO_MEMORY;
  }
  bn_ct::from_bytes(n, k, at, static_cast<size_t>(nb));
  bn_ct::from_bytes(e, ke, e_at, static_cast<size_t>(eb));
  bn_ct::from_bytes(x, k, data, static_cast<size_t>(nb));
  // n is public: a modulus below 3 or even is no key's. Public by design: whether the exponent is
  // zero, which no key's is.
  if ((n[0] & 1) == 0 || bn_ct::eq_word_n(n, k, L(1)) != 0 || tz_declassify(bn_ct::is_zero_n(e, ke)) != 0)
    return CRYPTO_ERR_BAD_KEY_BLOB;
  const modulus mod(n, k, mod_work, bn_internal::kernels_for<L>(path), flow, k);
  mod.exp(y, x, k, e, bits, power_work);
  bn_ct::to_bytes(image, static_cast<size_t>(nb), y, k);
  return 0;
}

// Kind 16, whose fields start at `at`: the CRT form in constant flow.
int crt_image(const uint8_t* at, int32_t bits, const uint8_t* data, uint8_t* image, bn_internal::limb_path path) {
  const int32_t pb = prime_bytes(bits);
  const int32_t nb = modulus_bytes(bits);
  const size_t k = limbs_for_bytes(pb);
  const size_t kx = limbs_for_bytes(nb);  // at most 2k
  const bn_kernels::set<L>& kernels = bn_internal::kernels_for<L>(path);
  L *p, *q, *dp, *dq, *qinv, *x, *m1, *m2, *y, *h, *p_work, *q_work, *power_work;
  bn_limbs::carved work([&](bn_limbs::arena& a) {
    for (L** field : {&p, &q, &dp, &dq, &qinv}) *field = a.take<L>(k);
    x = a.take<L>(kx);
    m1 = a.take<L>(k);
    m2 = a.take<L>(k);
    y = a.take<L>(2 * k);  // h q + m2
    h = a.take<L>(k);
    p_work = a.take<L>(modulus::scratch_limbs(k));
    q_work = a.take<L>(modulus::scratch_limbs(k));
    power_work = a.take<L>(bn_ct::power_pair_scratch(kernels, k));
  });
  if (!work.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return CRYPTO_ERR_NO_MEMORY;
  }
  for (L* field : {p, q, dp, dq, qinv}) {
    bn_ct::from_bytes(field, k, at, static_cast<size_t>(pb));
    at += pb;
  }
  bn_ct::from_bytes(x, kx, data, static_cast<size_t>(nb));

  // Public by design: whether the blob can be a key at all (p and q odd, q at least 3, p above
  // q, dP and dQ not zero). A well-formed blob always passes, so this tells nothing about it.
  const L well_formed =
      static_cast<L>(bn_ct::mask_of(static_cast<L>(p[0] & q[0] & 1)) & ~bn_ct::eq_word_n(q, k, L(1)) &
                     bn_ct::lt_n(q, p, k) & ~bn_ct::is_zero_n(dp, k) & ~bn_ct::is_zero_n(dq, k));
  if (tz_declassify(well_formed) == 0) return CRYPTO_ERR_BAD_KEY_BLOB;

  const modulus mod_p(p, k, p_work, kernels);
  const modulus mod_q(q, k, q_work, kernels);
  mod_q.to_form(m2, x, kx);
  mod_p.to_form(m1, x, kx);
  // Whether the two run side by side depends on the kernels (the processor) and the length only.
  bn_ct::power_pair(mod_p, m1, m1, dp, mod_q, m2, m2, dq, power_work);
  bn_ct::mod_sub(h, m1, m2, p, k);
  mod_p.mod_mul(h, h, qinv);
  bn_ct::mul_n(y, h, k, q, k);
  const L carry = bn_ct::add_n(y, y, m2, k);
  bn_ct::add_1(y + k, y + k, k, carry);

  // Public by design: an image too long for the block means the blob's fields do not fit its B.
  if (tz_declassify(bn_ct::fits_bytes(y, 2 * k, static_cast<size_t>(nb))) == 0) return CRYPTO_ERR_BAD_KEY_BLOB;
  bn_ct::to_bytes(image, static_cast<size_t>(nb), y, 2 * k);
  return 0;
}

// Stack that the modulus of a kind-16 blob may use below rsa_blob_modulus's or rsa_public_blob's
// frame, scrubbed on the way out: mostly the working limbs, which sit in the frame up to 16384
// bits.
constexpr size_t modulus_stack = tz_stack_bytes(8 * 1024);

// n = p q of a kind-16 blob, whose fields start at `at`, into `out`: nb bytes, and the result nb,
// or -1 after a failure (reported). p and q are read at their field length and multiplied by the
// schoolbook rows over all their limbs, which no value steers (a divided product compares its
// halves); only then does n become public.
int crt_modulus(const uint8_t* at, int32_t bits, uint8_t* out) {
  const int32_t pb = prime_bytes(bits);
  const int32_t nb = modulus_bytes(bits);
  // The rows take no empty operand: fields of no bytes make one zero limb.
  const size_t k = pb > 0 ? limbs_for_bytes(pb) : 1;
  L *p, *q, *n;
  bn_limbs::carved work([&](bn_limbs::arena& a) {
    p = a.take<L>(k);
    q = a.take<L>(k);
    n = a.take<L>(2 * k);
  });
  if (!work.ok()) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return -1;
  }
  bn_ct::from_bytes(p, k, at, static_cast<size_t>(pb));
  bn_ct::from_bytes(q, k, at + pb, static_cast<size_t>(pb));
  bn_ct::mul_n(n, p, k, q, k);
  // Public by design: n, the blob's modulus, whether or not it fits the blob's B.
  for (size_t i = 0; i < 2 * k; ++i) n[i] = tz_declassify(n[i]);
  // A shorter product would put the public blob's exponent early, where a reader of nb bytes of
  // n finds it.
  if ((bn_ct::bit_length(n, 2 * k) + 7) / 8 != static_cast<uint64_t>(nb)) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return -1;
  }
  bn_ct::to_bytes(out, static_cast<size_t>(nb), n, 2 * k);
  return nb;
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
  return tz_scrubbed(modulus_stack, [&] { return crt_modulus(private_blob + header_bytes, bits, out); });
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

namespace {

int run(const uint8_t* blob, uint8_t* data, bn_internal::limb_path path) {
  const uint8_t kind = blob[0];
  const int32_t bits = blob_bits(blob);
  if ((kind != crt_private && kind != plain_private && kind != public_key) || (kind == crt_private && bits % 2 != 0)) {
    crypto_error(CRYPTO_ERR_BAD_KEY_BLOB);
    return 0;
  }
  const int32_t nb = modulus_bytes(bits);
  bn_limbs::scratch image(static_cast<uint64_t>(nb));
  if (image.get() == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return 0;
  }
  const uint8_t* fields = blob + header_bytes;
  const int status =
      kind == crt_private     ? crt_image(fields, bits, data, image.get(), path)
      : kind == plain_private ? power_image(fields, nb, fields + nb, nb, bn_ct::flow::constant, data, image.get(), path)
                              : power_image(fields, nb, fields + nb + 1, fields[nb], bn_ct::flow::variable, data,
                                            image.get(), path);
  if (status != 0) {
    // The number layer has reported its own failures already.
    if (status == CRYPTO_ERR_BAD_KEY_BLOB) crypto_error(status);
    return 0;
  }
  std::memcpy(data, image.get(), static_cast<size_t>(nb));
  return nb;
}

}  // namespace

int rsa_internal::transform(const uint8_t* blob, uint8_t* data, bn_internal::limb_path path) {
  // A public key holds nothing to scrub for (rsa.h promises a clean stack for the private kinds),
  // and the scrub would be a twentieth of a 1024-bit public operation. Its working block is
  // still wiped.
  if (blob[0] == public_key) return run(blob, data, path);
  return tz_scrubbed(transform_stack, [&] { return run(blob, data, path); });
}

int rsa_transform(const uint8_t* blob, uint8_t* data) {
  return rsa_internal::transform(blob, data, bn_internal::limb_path::automatic);
}
