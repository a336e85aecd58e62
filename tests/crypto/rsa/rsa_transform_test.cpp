// The RSA operation and the blob routines: round trips through the public and each private kind,
// the two private kinds agreeing, fixed blocks, OpenSSL's raw RSA on the same keys, the public
// blob and the modulus, and the blobs that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/rsa/rsa_test_support.h"

#ifdef TZ_HAVE_OPENSSL
// The RSA structure and its raw operations are deprecated in OpenSSL 3 but are the plainest
// oracle for an operation without padding.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>
#endif

namespace {

using rsa_test::Bytes;
using rsa_test::key;
using rsa_test::public_blob;
using test_data::hex;

size_t block_size(int bits) { return size_t(bits + 7) / 8; }

// A random block below 2^(bits - 1), and so below any modulus of `bits` bits.
Bytes block_below_n(std::mt19937_64& rng, int bits) {
  Bytes b = test_data::random_bytes(rng, block_size(bits));
  const int top_bits = bits - 8 * (int(b.size()) - 1);
  b[0] &= uint8_t((1u << (top_bits - 1)) - 1);
  return b;
}

// The block's image under the blob, checking that nb bytes are reported.
Bytes image(const Bytes& blob, Bytes block) {
  EXPECT_EQ(rsa_transform(blob.data(), block.data()), int(block.size())) << "blob " << hex(blob).substr(0, 6);
  return block;
}

// ---- The operation ---------------------------------------------------------------------------

TEST(RsaTransform, RoundTripsThroughThePublicAndEachPrivateKind) {
  std::mt19937_64 rng(rsa_test::run_seed());
  for (int bits : rsa_test::key_sizes) {
    const rsa_test::Key& k = key(bits);
    for (int i = 0; i < 3; ++i) {
      const Bytes m = block_below_n(rng, bits);
      const Bytes c = image(k.pub, m);
      EXPECT_NE(hex(c), hex(m)) << bits << " bits";
      EXPECT_EQ(hex(image(k.crt, c)), hex(m)) << bits << " bits, kind 16";
      EXPECT_EQ(hex(image(k.plain, c)), hex(m)) << bits << " bits, kind 17";
    }
  }
  // e = 3, a one-byte counted exponent.
  rsa_test::ByteStream stream(rsa_test::run_seed());
  const Bytes crt = rsa_test::generate(512, 16, rsa_exponent_3, stream);
  ASSERT_FALSE(crt.empty());
  const Bytes pub = public_blob(crt, rsa_exponent_3);
  ASSERT_EQ(pub.size(), 4u + 64 + 1);
  const Bytes m = block_below_n(rng, 512);
  EXPECT_EQ(hex(image(crt, image(pub, m))), hex(m)) << "e = 3";
}

TEST(RsaTransform, PrivateKindsAgreeAlsoOnBlocksAtOrAboveN) {
  std::mt19937_64 rng(rsa_test::run_seed() + 1);
  for (int bits : rsa_test::key_sizes) {
    const rsa_test::Key& k = key(bits);
    const Bytes n(k.plain.begin() + 3, k.plain.begin() + 3 + long(block_size(bits)));
    for (const Bytes& x : {block_below_n(rng, bits), Bytes(block_size(bits), 0xFF), n}) {
      EXPECT_EQ(hex(image(k.crt, x)), hex(image(k.plain, x))) << bits << " bits, block " << hex(x);
    }
  }
}

TEST(RsaTransform, ZeroAndOneMapToThemselves) {
  for (int bits : rsa_test::key_sizes) {
    const rsa_test::Key& k = key(bits);
    for (uint8_t last : {0, 1}) {
      Bytes x(block_size(bits), 0);
      x.back() = last;
      for (const Bytes* blob : {&k.pub, &k.crt, &k.plain})
        EXPECT_EQ(hex(image(*blob, x)), hex(x)) << bits << " bits, kind " << int((*blob)[0]);
    }
  }
}

#ifdef TZ_HAVE_OPENSSL

BIGNUM* bn_of(const Bytes& blob, size_t offset, size_t size) {
  return BN_bin2bn(blob.data() + offset, int(size), nullptr);
}

// An OpenSSL key with the numbers of a CRT blob and e = 65537; d from e.
RSA* openssl_key(const Bytes& crt, int bits) {
  const size_t pb = size_t(bits + 15) / 16;
  BIGNUM *p = bn_of(crt, 3, pb), *q = bn_of(crt, 3 + pb, pb);
  BIGNUM *n = BN_new(), *e = BN_new(), *d = BN_new(), *phi = BN_new(), *p1 = BN_dup(p), *q1 = BN_dup(q);
  BN_CTX* ctx = BN_CTX_new();
  BN_set_word(e, 65537);
  BN_mul(n, p, q, ctx);
  BN_sub_word(p1, 1);
  BN_sub_word(q1, 1);
  BN_mul(phi, p1, q1, ctx);
  BN_mod_inverse(d, e, phi, ctx);
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, n, e, d);
  RSA_set0_factors(rsa, p, q);
  RSA_set0_crt_params(rsa, bn_of(crt, 3 + 2 * pb, pb), bn_of(crt, 3 + 3 * pb, pb), bn_of(crt, 3 + 4 * pb, pb));
  BN_free(phi);
  BN_free(p1);
  BN_free(q1);
  BN_CTX_free(ctx);
  return rsa;
}

TEST(RsaTransform, AgreesWithOpenSslRawRsa) {
  std::mt19937_64 rng(rsa_test::run_seed() + 2);
  for (int bits : rsa_test::key_sizes) {
    const rsa_test::Key& k = key(bits);
    RSA* rsa = openssl_key(k.crt, bits);
    const int nb = int(block_size(bits));
    for (int i = 0; i < 4; ++i) {
      const Bytes m = block_below_n(rng, bits);
      Bytes want(size_t(nb), 0);
      ASSERT_EQ(RSA_public_encrypt(nb, m.data(), want.data(), rsa, RSA_NO_PADDING), nb);
      EXPECT_EQ(hex(image(k.pub, m)), hex(want)) << bits << " bits, public, block " << hex(m);
      ASSERT_EQ(RSA_private_decrypt(nb, m.data(), want.data(), rsa, RSA_NO_PADDING), nb);
      EXPECT_EQ(hex(image(k.crt, m)), hex(want)) << bits << " bits, kind 16, block " << hex(m);
      EXPECT_EQ(hex(image(k.plain, m)), hex(want)) << bits << " bits, kind 17, block " << hex(m);
    }
    RSA_free(rsa);
  }
}

// Every limb path the processor has.
std::vector<std::pair<bn_internal::limb_path, const char*>> limb_paths() {
  using bn_internal::limb_path;
  std::vector<std::pair<limb_path, const char*>> paths = {{limb_path::wide, "wide"}};
  if (bn_internal::adx_available())
    paths.push_back({limb_path::adx, "adx"});
  else
    std::fprintf(stderr, "note: the BMI2 and ADX kernels are not tested: this processor lacks them\n");
  if (bn_ifma::available())
    paths.push_back({limb_path::ifma, "ifma"});
  else
    std::fprintf(stderr, "note: the AVX-512 IFMA powers are not tested: this processor lacks them\n");
  paths.push_back({limb_path::automatic, "automatic"});
  return paths;
}

// Every limb path the processor has, on keys of each size the IFMA powers serve and one they do
// not, against OpenSSL's powers with d and e: random blocks, the extremes, blocks at and above p
// and q, and multiples of p and of q, where one CRT half is zero.
TEST(RsaTransform, EveryPathAgreesWithOpenSsl) {
  const auto paths = limb_paths();
  std::mt19937_64 rng(rsa_test::run_seed() + 3);
  BN_CTX* ctx = BN_CTX_new();
  for (int bits : {1024, 2048, 4096}) {
    const rsa_test::Key& k = key(bits);
    ASSERT_FALSE(k.crt.empty()) << bits << " bits";
    RSA* rsa = openssl_key(k.crt, bits);
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    RSA_get0_factors(rsa, &p, &q);
    const int nb = int(block_size(bits));
    // Blocks as numbers: n - 1, p, q, p + 1, q - 1, p q' for a random q' below q, and 3 q.
    BIGNUM* v = BN_new();
    auto block_of = [&](const BIGNUM* value) {
      Bytes b(size_t(nb), 0);
      EXPECT_EQ(BN_bn2binpad(value, b.data(), nb), nb);
      return b;
    };
    std::vector<Bytes> blocks = {Bytes(size_t(nb), 0), Bytes(size_t(nb), 0), Bytes(size_t(nb), 0xFF),
                                 block_below_n(rng, bits), block_below_n(rng, bits)};
    blocks[1].back() = 1;
    BN_sub(v, n, BN_value_one());
    blocks.push_back(block_of(v));
    for (const BIGNUM* f : {p, q}) {
      blocks.push_back(block_of(f));
      BN_add(v, f, BN_value_one());
      blocks.push_back(block_of(v));
      BN_sub(v, f, BN_value_one());
      blocks.push_back(block_of(v));
    }
    BN_rand_range(v, q);
    BN_mul(v, v, p, ctx);
    blocks.push_back(block_of(v));
    BN_copy(v, q);
    BN_mul_word(v, 3);
    blocks.push_back(block_of(v));

    for (const Bytes& x : blocks) {
      BIGNUM* xv = BN_bin2bn(x.data(), nb, nullptr);
      BN_mod_exp(v, xv, d, n, ctx);
      const Bytes want = block_of(v);
      BN_mod_exp(v, xv, e, n, ctx);
      const Bytes want_public = block_of(v);
      BN_free(xv);
      for (const auto& [path, name] : paths) {
        Bytes got = x;
        EXPECT_EQ(rsa_internal::transform(k.pub.data(), got.data(), path), nb);
        EXPECT_EQ(hex(got), hex(want_public)) << bits << " bits, kind 18, path " << name << ", block " << hex(x);
        got = x;
        EXPECT_EQ(rsa_internal::transform(k.crt.data(), got.data(), path), nb);
        EXPECT_EQ(hex(got), hex(want)) << bits << " bits, kind 16, path " << name << ", block " << hex(x);
        // Kind 17 at 4096 bits costs seconds on the scalar paths: the sizes test takes it.
        if (bits > 2048) continue;
        got = x;
        EXPECT_EQ(rsa_internal::transform(k.plain.data(), got.data(), path), nb);
        EXPECT_EQ(hex(got), hex(want)) << bits << " bits, kind 17, path " << name << ", block " << hex(x);
      }
    }
    BN_free(v);
    RSA_free(rsa);
  }
  BN_CTX_free(ctx);
}

// The public kind takes any odd n above 2: on moduli no key has, of one byte to past 4096 bits,
// with top limbs of all ones, just above a power of two, or zero (leading zero bytes), exponents
// of one to 24 bytes and blocks at and above n, on every path, against OpenSSL's power.
TEST(RsaTransform, PublicKindOnAnyOddModulusAgreesWithOpenSsl) {
  const auto paths = limb_paths();
  std::mt19937_64 rng(rsa_test::run_seed() + 5);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *nv = BN_new(), *ev = BN_new(), *xv = BN_new(), *v = BN_new();
  for (size_t nb : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 65, 96, 127, 128, 129, 200, 256, 384, 511, 512, 513}) {
    std::vector<std::pair<const char*, Bytes>> moduli;
    moduli.push_back({"random", test_data::random_bytes(rng, nb)});
    moduli.back().second[0] |= 0x80;
    moduli.push_back({"all ones", Bytes(nb, 0xFF)});
    moduli.push_back({"just above a power of two", Bytes(nb, 0)});
    moduli.back().second[0] = 0x80;
    moduli.back().second[nb - 1] = 0x03;
    // Zero bytes on top: a whole zero top limb from 9 bytes up.
    moduli.push_back({"zero on top", test_data::random_bytes(rng, nb)});
    std::fill_n(moduli.back().second.begin(), std::min<size_t>(nb - 1, 9), 0);
    moduli.back().second[nb - 1] |= 0x03;
    for (auto& [shape, n] : moduli) {
      n[nb - 1] |= 1;
      if (nb == 1 && n[0] < 3) continue;
      BN_bin2bn(n.data(), int(nb), nv);
      std::vector<Bytes> exponents = {{1}, {3}, {1, 0, 1}, test_data::random_bytes(rng, 1 + rng() % 24)};
      exponents.back()[0] |= 1;
      std::vector<Bytes> blocks = {Bytes(nb, 0), Bytes(nb, 0xFF), n, test_data::random_bytes(rng, nb)};
      blocks.push_back(n);
      blocks.back()[nb - 1] ^= 1;  // n - 1
      for (const Bytes& e : exponents) {
        // Sized at once: GCC 12 at -O3 misreads a vector grown from a short list (-Warray-bounds).
        Bytes blob(3 + nb + 1 + e.size());
        blob[0] = 18, blob[1] = uint8_t(8 * nb >> 8), blob[2] = uint8_t(8 * nb);
        std::copy(n.begin(), n.end(), blob.begin() + 3);
        blob[3 + nb] = uint8_t(e.size());
        std::copy(e.begin(), e.end(), blob.begin() + 4 + long(nb));
        BN_bin2bn(e.data(), int(e.size()), ev);
        for (const Bytes& x : blocks) {
          BN_bin2bn(x.data(), int(nb), xv);
          ASSERT_EQ(BN_mod_exp(v, xv, ev, nv, ctx), 1);
          Bytes want(nb, 0);
          ASSERT_EQ(BN_bn2binpad(v, want.data(), int(nb)), int(nb));
          for (const auto& [path, name] : paths) {
            Bytes got = x;
            EXPECT_EQ(rsa_internal::transform(blob.data(), got.data(), path), int(nb));
            EXPECT_EQ(hex(got), hex(want)) << nb << " bytes, n " << shape << " " << hex(n) << ", e " << hex(e)
                                           << ", path " << name << ", block " << hex(x);
          }
        }
      }
    }
  }
  for (BIGNUM* b : {nv, ev, xv, v}) BN_free(b);
  BN_CTX_free(ctx);
}

#else

TEST(RsaTransform, AgreesWithOpenSslRawRsa) { GTEST_SKIP() << "OpenSSL not found"; }
TEST(RsaTransform, EveryPathAgreesWithOpenSsl) { GTEST_SKIP() << "OpenSSL not found"; }
TEST(RsaTransform, PublicKindOnAnyOddModulusAgreesWithOpenSsl) { GTEST_SKIP() << "OpenSSL not found"; }

#endif

TEST(RsaTransform, RefusesBlobsItCanSeeAreWrong) {
  const rsa_test::Key& k = key(512);
  const size_t pb = 32, nb = 64;
  auto with = [](Bytes blob, const std::function<void(Bytes&)>& change) {
    change(blob);
    return blob;
  };
  // Relabelled as 500 bits, the key keeps its field sizes but takes blocks of 63 bytes; a small
  // block whose image needs all 64 bytes has no room for it.
  Bytes small(nb, 0);
  do {
    ++small.back();
  } while (image(k.crt, small)[0] == 0);
  const Bytes small_block(small.begin() + 1, small.end());

  struct Case {
    const char* what;
    Bytes blob;
    Bytes data;  // a random block when empty
  };
  const Case cases[] = {
      {"kind 19", with(k.pub, [](Bytes& b) { b[0] = 19; }), {}},
      {"kind 15", with(k.crt, [](Bytes& b) { b[0] = 15; }), {}},
      {"kind 0", with(k.plain, [](Bytes& b) { b[0] = 0; }), {}},
      {"kind 16 of 511 bits", with(k.crt, [](Bytes& b) { b[1] = 1, b[2] = 0xFF; }), {}},
      {"kind 16 with p and q swapped",
       with(k.crt, [&](Bytes& b) { std::swap_ranges(b.begin() + 3, b.begin() + 3 + long(pb), b.begin() + 3 + long(pb)); }),
       {}},
      {"kind 16 with an even p", with(k.crt, [&](Bytes& b) { b[2 + pb] &= 0xFE; }), {}},
      {"kind 16 with q zero", with(k.crt, [&](Bytes& b) { std::fill_n(b.begin() + 3 + long(pb), pb, 0); }), {}},
      {"kind 16 with q one, dQ zero",
       with(k.crt,
            [&](Bytes& b) {
              std::fill_n(b.begin() + 3 + long(pb), pb, 0);
              b[2 + 2 * pb] = 1;
              std::fill_n(b.begin() + 3 + long(3 * pb), pb, 0);
            }),
       {}},
      {"kind 16 with dP zero", with(k.crt, [&](Bytes& b) { std::fill_n(b.begin() + 3 + long(2 * pb), pb, 0); }), {}},
      {"kind 17 with d zero", with(k.plain, [&](Bytes& b) { std::fill_n(b.begin() + 3 + long(nb), nb, 0); }), {}},
      {"kind 18 with an empty exponent", with(k.pub, [&](Bytes& b) { b.resize(4 + nb), b[3 + nb] = 0; }), {}},
      {"kind 18 with exponent zero", with(k.pub, [&](Bytes& b) { std::fill(b.begin() + 4 + long(nb), b.end(), 0); }), {}},
      {"kind 17 with n one", with(k.plain, [&](Bytes& b) { std::fill_n(b.begin() + 3, nb, 0), b[2 + nb] = 1; }), {}},
      {"kind 18 with n one and no exponent",
       with(k.pub, [&](Bytes& b) { std::fill_n(b.begin() + 3, nb, 0), b[2 + nb] = 1, b.resize(4 + nb), b[3 + nb] = 0; }),
       {}},
      {"kind 16 whose image does not fit", with(k.crt, [](Bytes& b) { b[1] = 500 >> 8, b[2] = 500 & 0xFF; }),
       small_block},
      {"kind 17 with an even n", with(k.plain, [&](Bytes& b) { b[2 + nb] &= 0xFE; }), {}},
      {"kind 18 with n zero", with(k.pub, [&](Bytes& b) { std::fill_n(b.begin() + 3, nb, 0); }), {}},
      {"kind 18 of no bits", {18, 0, 0, 1, 3}, {}},
      {"kind 17 of no bits", {17, 0, 0}, {}},
  };
  std::mt19937_64 rng(rsa_test::run_seed() + 3);
  for (const Case& c : cases) {
    const int bits = c.blob[1] << 8 | c.blob[2];
    Bytes data = c.data.empty() ? test_data::random_bytes(rng, block_size(bits)) : c.data;
    const Bytes before = data;
    seams::clear_errors();
    EXPECT_EQ(rsa_transform(c.blob.data(), data.data()), 0) << c.what;
    EXPECT_EQ(seams::errors(), std::vector<int>{-8}) << c.what;
    EXPECT_EQ(hex(data), hex(before)) << c.what;
  }
}

// ---- The public blob and the modulus ---------------------------------------------------------

TEST(RsaBlobs, PublicBlobAndModulusAreTheSameFromEitherKind) {
  const rsa_test::Key& k = key(1024);
  const Bytes n(k.plain.begin() + 3, k.plain.begin() + 3 + 128);
  for (const Bytes* blob : {&k.crt, &k.plain}) {
    const int kind = (*blob)[0];
    Bytes modulus(128 + 8, 0xA5);
    EXPECT_EQ(rsa_blob_modulus(blob->data(), modulus.data()), 128) << "kind " << kind;
    EXPECT_EQ(hex(modulus), hex(n) + "a5a5a5a5a5a5a5a5") << "kind " << kind;

    Bytes out(135 + 8, 0xA5);
    EXPECT_EQ(rsa_public_blob(blob->data(), rsa_exponent_65537, out.data()), out.data()) << "kind " << kind;
    EXPECT_EQ(hex(out), "120400" + hex(n) + "03010001" + "a5a5a5a5a5a5a5a5") << "kind " << kind;
    EXPECT_EQ(hex(public_blob(*blob, rsa_exponent_65537)), hex(Bytes(out.begin(), out.begin() + 135)))
        << "kind " << kind;
  }
}

#ifdef TZ_HAVE_OPENSSL

// Kind-16 blobs of sizes around every byte and limb boundary, up to the largest B, whose fields
// are key-like (p of (B + 1) / 2 bits and q of B / 2, two top bits set: n of exactly B bits),
// random (n of any length, often refused), or key-like with p a byte short: both routines give
// what OpenSSL's product says, the same bytes, or the refusal with nothing written.
TEST(RsaBlobs, ModulusOfACrtBlobIsOpenSslsProduct) {
  std::mt19937_64 rng(rsa_test::run_seed() + 5);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* n = BN_new();
  for (int bits : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 1000, 1023, 2050, 4096, 8191,
                   8192, 65535}) {
    const size_t pb = size_t(bits + 15) / 16, nb = block_size(bits);
    for (const char* fields : {"key-like", "random", "p a byte short"}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, fields " << fields);
      Bytes blob = test_data::random_bytes(rng, 3 + 5 * pb);
      blob[0] = 16, blob[1] = uint8_t(bits >> 8), blob[2] = uint8_t(bits);
      // The field at `offset` made a value of exactly `length` bits, its top two set.
      auto shape = [&](size_t offset, int length) {
        if (length < 2) return;
        const size_t top = pb - 1 - size_t(length - 1) / 8;  // the byte of the top bit
        const int bit = (length - 1) % 8;
        std::fill_n(blob.begin() + long(offset), top, 0);
        uint8_t& b = blob[offset + top];
        b = uint8_t((b & ((2u << bit) - 1)) | 1u << bit);
        if (bit > 0)
          b |= uint8_t(1u << (bit - 1));
        else
          blob[offset + top + 1] |= 0x80;
      };
      if (fields[0] != 'r') {
        shape(3, (bits + 1) / 2 - (fields[0] == 'p' ? 8 : 0));
        shape(3 + pb, bits / 2);
      }
      BIGNUM* p = BN_bin2bn(blob.data() + 3, int(pb), nullptr);
      BIGNUM* q = BN_bin2bn(blob.data() + 3 + pb, int(pb), nullptr);
      ASSERT_EQ(BN_mul(n, p, q, ctx), 1);
      BN_free(p);
      BN_free(q);
      const bool fits = size_t(BN_num_bytes(n)) == nb;
      if (fields[0] == 'k' && bits >= 4) {
        EXPECT_TRUE(fits);
      }
      if (fields[0] == 'p' && bits >= 20) {
        EXPECT_FALSE(fits);
      }
      Bytes want(nb, 0);
      if (fits) BN_bn2binpad(n, want.data(), int(nb));

      Bytes modulus(nb + 8, 0xA5);
      seams::clear_errors();
      EXPECT_EQ(rsa_blob_modulus(blob.data(), modulus.data()), fits ? int(nb) : 0);
      EXPECT_EQ(hex(modulus), (fits ? hex(want) : hex(Bytes(nb, 0xA5))) + "a5a5a5a5a5a5a5a5");
      Bytes pub(3 + nb + 4 + 8, 0xA5);
      const uint8_t* made = rsa_public_blob(blob.data(), rsa_exponent_65537, pub.data());
      EXPECT_EQ(made, fits ? pub.data() : nullptr);
      if (fits) {
        EXPECT_EQ(hex(pub), "12" + hex(Bytes(blob.begin() + 1, blob.begin() + 3)) + hex(want) + "03010001" +
                                "a5a5a5a5a5a5a5a5");
      }
      EXPECT_EQ(seams::errors(), fits ? std::vector<int>() : std::vector<int>({-5, -5}));
    }
  }
  BN_free(n);
  BN_CTX_free(ctx);
}

#else

TEST(RsaBlobs, ModulusOfACrtBlobIsOpenSslsProduct) { GTEST_SKIP() << "OpenSSL not found"; }

#endif

TEST(RsaBlobs, RefuseBlobsThatAreNotPrivate) {
  const rsa_test::Key& k = key(512);
  Bytes kind5 = k.plain;
  kind5[0] = 5;
  // Relabelled as 500 bits, p q takes more than the 63 bytes of n.
  Bytes oversized = k.crt;
  oversized[1] = 500 >> 8;
  oversized[2] = 500 & 0xFF;
  // With p's top byte cleared, p q takes 63 bytes: its public blob would have its exponent where
  // n's last byte belongs.
  Bytes short_product = k.crt;
  short_product[3] = 0;
  for (const Bytes& blob : {kind5, k.pub, oversized, short_product}) {
    const std::string what = "blob " + hex(blob).substr(0, 6);
    Bytes out(70, 0xA5);
    seams::clear_errors();
    EXPECT_EQ(rsa_blob_modulus(blob.data(), out.data()), 0) << what;
    EXPECT_EQ(hex(out), hex(Bytes(70, 0xA5))) << what;
    EXPECT_EQ(rsa_public_blob(blob.data(), rsa_exponent_65537, nullptr), nullptr) << what;
    EXPECT_EQ(seams::errors(), (std::vector<int>{-5, -5})) << what;
  }
}

}  // namespace
