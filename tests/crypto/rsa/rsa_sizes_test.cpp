// The RSA operation at every size, on every limb path, against OpenSSL and GMP: keys of 512 to
// 8192 bits and odd sizes between (rsa_keys.vec) in all three kinds; the CRT form at every half
// length from 4 to 64 limbs and the public and plain forms at every modulus length from 8 to 128
// limbs, on blobs whose fields are random (GMP computes what rsa.h defines for them). Blocks below,
// at and above the modulus: 0, 1, n - 1, n, n + 1, all ones, p, 3 q and random ones.
//
// A private power costs the cube of the length: the blocks per path thin out as the keys grow,
// down to one for a plain 8192-bit key, each path taking other blocks. A 32-bit build, whose
// tests run emulated, takes every fourth length of the sweeps, private powers of up to 4096 bits
// there, and the private operation of keys of up to 2056 bits.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum/bn_internal.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"
#include "support/limb_paths.h"
#include "support/misses.h"
#include "support/test_data.h"
#include "tests/crypto/rsa/rsa_test_support.h"

#ifdef TZ_HAVE_GMP
#include <gmpxx.h>
#endif

#ifdef TZ_HAVE_OPENSSL
// The RSA structure and its raw operations are deprecated in OpenSSL 3 but are the plainest
// oracle for an operation without padding.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>
#endif

namespace {

#ifdef TZ_HAVE_GMP

using bn_internal::limb_path;
using test_data::Bytes;
using test_data::hex;
using test_data::LimbPath;

// ---- Blobs, blocks and paths ------------------------------------------------------------------

// v as `width` bytes, most significant first (its low bytes when it is longer).
Bytes bytes_of(const mpz_class& v, size_t width) {
  const mpz_class low = v & ((mpz_class(1) << (8 * width)) - 1);
  Bytes out(width, 0);
  size_t count = 0;
  std::vector<uint8_t> raw((mpz_sizeinbase(low.get_mpz_t(), 2) + 7) / 8 + 1);
  mpz_export(raw.data(), &count, 1, 1, 1, 0, low.get_mpz_t());
  for (size_t i = 0; i < count; ++i) out[width - count + i] = raw[i];
  return out;
}

mpz_class number_of(const Bytes& b) {
  mpz_class v;
  if (!b.empty()) mpz_import(v.get_mpz_t(), b.size(), 1, 1, 1, 0, b.data());
  return v;
}

Bytes header(int kind, size_t bits) { return {uint8_t(kind), uint8_t(bits >> 8), uint8_t(bits)}; }

void append(Bytes& blob, const Bytes& more) { blob.insert(blob.end(), more.begin(), more.end()); }

size_t block_bytes(size_t bits) { return (bits + 7) / 8; }

// The blobs of one modulus: kind 16 (for an even B), 17, and 18 with e as a counted exponent.
struct Key {
  size_t bits;
  mpz_class p, q, n, d, e;
  Bytes crt, plain, pub;
};

Bytes crt_blob(size_t bits, const mpz_class& p, const mpz_class& q, const mpz_class& dp, const mpz_class& dq,
               const mpz_class& qinv) {
  const size_t pb = (bits + 15) / 16;
  Bytes blob = header(16, bits);
  for (const mpz_class* f : {&p, &q, &dp, &dq, &qinv}) append(blob, bytes_of(*f, pb));
  return blob;
}

Bytes plain_blob(size_t bits, const mpz_class& n, const mpz_class& d) {
  Bytes blob = header(17, bits);
  append(blob, bytes_of(n, block_bytes(bits)));
  append(blob, bytes_of(d, block_bytes(bits)));
  return blob;
}

Bytes public_blob(size_t bits, const mpz_class& n, const mpz_class& e) {
  const size_t length = (mpz_sizeinbase(e.get_mpz_t(), 2) + 7) / 8;
  Bytes blob = header(18, bits);
  append(blob, bytes_of(n, block_bytes(bits)));
  blob.push_back(uint8_t(length));
  append(blob, bytes_of(e, length));
  return blob;
}

// The blocks tried on a modulus n of `bits` bits: below, at and above it, and the primes.
std::vector<std::pair<std::string, Bytes>> blocks(gmp_randclass& random, size_t bits, const mpz_class& n,
                                                 const mpz_class& p, const mpz_class& q) {
  const size_t nb = block_bytes(bits);
  std::vector<std::pair<std::string, Bytes>> b = {
      {"random below n", bytes_of(random.get_z_range(n), nb)},
      {"n - 1", bytes_of(n - 1, nb)},
      {"n", bytes_of(n, nb)},
      {"all ones", Bytes(nb, 0xFF)},
      {"random", bytes_of(random.get_z_bits(8 * nb), nb)},
      {"n + 1", bytes_of(n + 1, nb)},
      {"0", Bytes(nb, 0)},
      {"1", bytes_of(1, nb)},
  };
  if (sgn(p) > 0) {
    b.push_back({"p", bytes_of(p, nb)});
    b.push_back({"3 q", bytes_of(3 * q, nb)});
  }
  return b;
}

// The paths on which the operation can differ: every kind runs the kernel set of its limbs.
std::vector<LimbPath> private_paths() {
  return test_data::distinct_limb_paths(test_data::every_limb_path(),
                                        [](limb_path p) { return &bn_internal::kernels_for<bn_ct::limb>(p); });
}
std::vector<LimbPath> public_paths() { return private_paths(); }

// The block's image on one path (the automatic one through rsa_transform), or empty when the blob
// is refused.
Bytes image(const LimbPath& path, const Bytes& blob, Bytes block) {
  const int written = path.path == limb_path::automatic ? rsa_transform(blob.data(), block.data())
                                                         : rsa_internal::transform(blob.data(), block.data(), path.path);
  return written == int(block.size()) ? block : Bytes();
}

// What rsa.h defines, by GMP: x^e mod n (x reduced; a zero x stays zero), and the CRT form.
mpz_class power_mod(const mpz_class& x, const mpz_class& e, const mpz_class& n) {
  if (sgn(x) == 0) return 0;
  mpz_class r;
  mpz_powm(r.get_mpz_t(), x.get_mpz_t(), e.get_mpz_t(), n.get_mpz_t());
  return r;
}
mpz_class crt_image(const mpz_class& x, const mpz_class& p, const mpz_class& q, const mpz_class& dp,
                    const mpz_class& dq, const mpz_class& qinv) {
  const mpz_class m1 = power_mod(x, dp, p), m2 = power_mod(x, dq, q);
  const mpz_class h = (p + m1 - m2) * qinv % p;
  return h * q + m2;
}

// Runs the blob on the block on each path given and checks the image against `want`.
void check_paths(test_data::Misses& misses, const std::vector<LimbPath>& paths, const Bytes& blob,
                 const std::pair<std::string, Bytes>& block, const Bytes& want, const std::string& what) {
  for (const LimbPath& p : paths) {
    const Bytes got = image(p, blob, block.second);
    misses.check(got == want, what + ", block " + block.first + ", " + p.name,
                 [&] { return "got " + hex(got) + "\nexpected " + hex(want) + "\nblock " + hex(block.second); });
  }
}

// The paths that run the ith of `total` blocks when each path is to run about `budget` of them
// (at least one): all of them within the budget, else every path another share of the blocks.
std::vector<LimbPath> on_turn(const std::vector<LimbPath>& paths, size_t i, size_t total, size_t budget) {
  const size_t stride = budget >= total ? 1 : (total + (budget > 0 ? budget : 1) - 1) / (budget > 0 ? budget : 1);
  std::vector<LimbPath> out;
  for (size_t j = 0; j < paths.size(); ++j)
    if ((i + j) % stride == 0) out.push_back(paths[j]);
  return out;
}

// ---- Real keys --------------------------------------------------------------------------------

#ifdef TZ_HAVE_OPENSSL
BIGNUM* openssl_of(const mpz_class& v) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, v.get_str(16).c_str());
  return b;
}

// OpenSSL's key of the same numbers, for its raw operation.
RSA* openssl_key(const Key& k, const mpz_class& dp, const mpz_class& dq, const mpz_class& qinv) {
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, openssl_of(k.n), openssl_of(k.e), openssl_of(k.d));
  RSA_set0_factors(rsa, openssl_of(k.p), openssl_of(k.q));
  RSA_set0_crt_params(rsa, openssl_of(dp), openssl_of(dq), openssl_of(qinv));
  return rsa;
}
#endif

// The keys of rsa_keys.vec through every kind and path, against OpenSSL's raw RSA (blocks below
// n) and GMP (blocks at or above it, which OpenSSL refuses and rsa.h reduces); e = 3 on the same
// moduli for the public kind.
TEST(RsaSizes, KeysOfEverySizeOnEveryPath) {
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(rsa_test::run_seed()));
#ifndef TZ_HAVE_OPENSSL
  std::printf("note: OpenSSL not found: GMP is the only oracle\n");
#endif
  std::map<std::string, std::map<std::string, mpz_class>> primes;
  for (const test_data::VecEntry& v : test_data::read_vec(TZ_SOURCE_DIR "/tests/crypto/rsa/rsa_keys.vec"))
    primes[v.section][v.name] = mpz_class(v.value, 16);
  ASSERT_FALSE(primes.empty());
  const std::vector<LimbPath> private_on = private_paths(), public_on = public_paths();
  test_data::Misses misses;
  for (const auto& [section, fields] : primes) {
    Key k;
    k.bits = std::stoul(section);
    k.p = fields.at("p");
    k.q = fields.at("q");
    k.n = k.p * k.q;
    k.e = 65537;
    ASSERT_EQ(mpz_sizeinbase(k.n.get_mpz_t(), 2), k.bits) << section;
    const mpz_class phi = (k.p - 1) * (k.q - 1);
    ASSERT_NE(mpz_invert(k.d.get_mpz_t(), k.e.get_mpz_t(), phi.get_mpz_t()), 0) << section;
    mpz_class qinv;
    mpz_invert(qinv.get_mpz_t(), k.q.get_mpz_t(), k.p.get_mpz_t());
    const mpz_class dp = k.d % (k.p - 1), dq = k.d % (k.q - 1);
    if (k.bits % 2 == 0) k.crt = crt_blob(k.bits, k.p, k.q, dp, dq, qinv);
    k.plain = plain_blob(k.bits, k.n, k.d);
    k.pub = public_blob(k.bits, k.n, k.e);
    const Bytes pub3 = public_blob(k.bits, k.n, 3);
#ifdef TZ_HAVE_OPENSSL
    RSA* rsa = openssl_key(k, dp, dq, qinv);
#endif
    const size_t nb = block_bytes(k.bits);
    // Private operations per path: every block up to 2048 bits, then fewer as the cube grows, down
    // to one; none above 2056 bits where the portable code runs alone (test_data::portable_build).
    const double scale = double(k.bits) / 2048;
    const size_t plain_blocks = size_t(10 / (scale * scale * scale)), crt_blocks = size_t(40 / (scale * scale * scale));
    const std::vector<LimbPath> private_here =
        test_data::portable_build() && k.bits > 2056 ? std::vector<LimbPath>() : private_on;
    const auto all = blocks(random, k.bits, k.n, k.p, k.q);
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& block = all[i];
      const mpz_class x = number_of(block.second);
      const std::vector<LimbPath> crt_on = k.crt.empty() ? std::vector<LimbPath>()
                                                          : on_turn(private_here, i, all.size(), crt_blocks),
                                  plain_on = on_turn(private_here, i, all.size(), plain_blocks);
      const bool private_ops = !crt_on.empty() || !plain_on.empty();
      // OpenSSL's raw RSA for blocks below n; GMP for those at or above it, which OpenSSL refuses
      // and rsa.h reduces.
      Bytes secret, shown;
#ifdef TZ_HAVE_OPENSSL
      if (x < k.n) {
        shown.resize(nb);
        EXPECT_EQ(RSA_public_encrypt(int(nb), block.second.data(), shown.data(), rsa, RSA_NO_PADDING), int(nb));
        if (private_ops) {
          secret.resize(nb);
          EXPECT_EQ(RSA_private_decrypt(int(nb), block.second.data(), secret.data(), rsa, RSA_NO_PADDING), int(nb));
        }
      }
#endif
      if (shown.empty()) shown = bytes_of(power_mod(x, k.e, k.n), nb);
      if (secret.empty() && private_ops) secret = bytes_of(power_mod(x, k.d, k.n), nb);
      const std::string what = section + "-bit key";
      check_paths(misses, public_on, k.pub, block, shown, what + ", public");
      check_paths(misses, public_on, pub3, block, bytes_of(power_mod(x, 3, k.n), nb), what + ", public, e = 3");
      check_paths(misses, crt_on, k.crt, block, secret, what + ", kind 16");
      check_paths(misses, plain_on, k.plain, block, secret, what + ", kind 17");
    }
#ifdef TZ_HAVE_OPENSSL
    RSA_free(rsa);
#endif
  }
}

// ---- Every length -----------------------------------------------------------------------------

// How far below a whole count of 64-bit limbs a length falls, by turns: a full top limb, one bit
// short, half empty (an odd count of 32-bit words), half empty and one bit more short, and a top
// limb of one bit.
constexpr size_t short_by[] = {0, 1, 31, 32, 33, 63};

// A random number of exactly `bits` bits whose two top bits are set.
mpz_class top_two_set(gmp_randclass& random, size_t bits) {
  mpz_class v = random.get_z_bits(bits);
  mpz_setbit(v.get_mpz_t(), bits - 1);
  mpz_setbit(v.get_mpz_t(), bits - 2);
  return v;
}

// Kind 16 at every half length from 4 to 64 limbs (keys of 512 to 8192 bits): p and q odd,
// coprime, of B/2 bits with their top two bits set, the exponents random; the image by the CRT
// formula of rsa.h, one block for each path, the paths taking the blocks by turns.
TEST(RsaSizes, CrtFormAtEveryHalfLength) {
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(rsa_test::run_seed() + 1));
  const std::vector<LimbPath> paths = private_paths();
  test_data::Misses misses;
  for (size_t k = 4; k <= 64; ++k) {
    if (!test_data::in_sweep(k)) continue;
    const size_t half = 64 * k - short_by[k % 6], bits = 2 * half;
    mpz_class p, q, g;
    do {
      p = top_two_set(random, half) | 1;
      q = top_two_set(random, half) | 1;
      if (p < q) std::swap(p, q);
      mpz_gcd(g.get_mpz_t(), p.get_mpz_t(), q.get_mpz_t());
    } while (p == q || g != 1);
    mpz_class qinv;
    mpz_invert(qinv.get_mpz_t(), q.get_mpz_t(), p.get_mpz_t());
    const mpz_class dp = random.get_z_range(p - 1) + 1, dq = random.get_z_range(q - 1) + 1;
    const Bytes blob = crt_blob(bits, p, q, dp, dq, qinv);
    const auto all = blocks(random, bits, p * q, p, q);
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto& block = all[(k + i) % all.size()];
      const Bytes want = bytes_of(crt_image(number_of(block.second), p, q, dp, dq, qinv), block_bytes(bits));
      check_paths(misses, {paths[i]}, blob, block, want,
                  std::to_string(bits) + "-bit CRT blob (" + std::to_string(k) + " limbs a prime)");
    }
  }
}

// Kind 18 at every modulus length from 8 to 128 limbs (512 to 8192 bits, and bit lengths between)
// with e = 65537 and 3 or 1 on every block and path, and at some lengths a longer e (up to 255
// bytes); kind 17 with a random d of the full length at every sixteenth, a block for each path.
// The moduli are random and odd.
TEST(RsaSizes, PublicAndPlainFormsAtEveryLength) {
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(rsa_test::run_seed() + 2));
  const std::vector<LimbPath> public_on = public_paths(), private_on = private_paths();
  test_data::Misses misses;
  for (size_t limbs = 8; limbs <= 128; ++limbs) {
    if (!test_data::in_sweep(limbs)) continue;
    const size_t bits = 64 * limbs - short_by[limbs % 6], nb = block_bytes(bits);
    mpz_class n = random.get_z_bits(bits) | 1;
    mpz_setbit(n.get_mpz_t(), bits - 1);
    const std::string what = std::to_string(bits) + "-bit modulus";
    const auto all = blocks(random, bits, n, 0, 0);
    // A longer exponent at every sixteenth length and the longest, on one block.
    struct Exponent {
      mpz_class e;
      size_t blocks;
    };
    std::vector<Exponent> exponents = {{65537, all.size()}, {limbs % 2 == 0 ? 3 : 1, all.size()}};
    if (limbs % 16 == 8 || limbs == 127) exponents.push_back({random.get_z_bits(8 * (1 + (limbs * 37) % 255)) | 1, 1});
    for (const Exponent& x : exponents) {
      const Bytes blob = public_blob(bits, n, x.e);
      for (size_t i = 0; i < x.blocks; ++i)
        check_paths(misses, public_on, blob, all[i], bytes_of(power_mod(number_of(all[i].second), x.e, n), nb),
                    what + ", public, e of " + std::to_string(mpz_sizeinbase(x.e.get_mpz_t(), 2)) + " bits");
    }
    if (limbs % 16 == 8 && (!test_data::portable_build() || limbs <= 64)) {
      const mpz_class d = random.get_z_bits(bits) | 1;
      const Bytes blob = plain_blob(bits, n, d);
      for (size_t i = 0; i < private_on.size(); ++i) {
        const auto& block = all[(limbs / 16 + i) % all.size()];
        check_paths(misses, {private_on[i]}, blob, block, bytes_of(power_mod(number_of(block.second), d, n), nb),
                    what + ", kind 17");
      }
    }
  }
}

#else

TEST(RsaSizes, KeysOfEverySizeOnEveryPath) { GTEST_SKIP() << "GMP not found"; }
TEST(RsaSizes, CrtFormAtEveryHalfLength) { GTEST_SKIP() << "GMP not found"; }
TEST(RsaSizes, PublicAndPlainFormsAtEveryLength) { GTEST_SKIP() << "GMP not found"; }

#endif

}  // namespace
