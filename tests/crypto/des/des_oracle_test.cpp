// Single DES and two- and three-key triple DES, ECB and CBC, against OpenSSL's libcrypto over
// random keys, lengths and initial vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/des/des.h"
#include "crypto/des/des_test_support.h"

#ifdef TZ_HAVE_OPENSSL
// The low-level DES interface is deprecated in OpenSSL 3 but is the plainest oracle here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#endif

namespace {

using des_test::Bytes;
using des_test::hex;

#ifdef TZ_HAVE_OPENSSL

// OpenSSL's answer for `key` (1 to 3 keys of 8 bytes), ECB when iv is empty.
Bytes oracle(int encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
  DES_key_schedule ks[3];
  int count = static_cast<int>(key.size() / 8);
  for (int i = 0; i < count; ++i) {
    DES_cblock block;
    std::memcpy(block, key.data() + 8 * i, 8);
    DES_set_key_unchecked(&block, &ks[i]);
  }
  DES_key_schedule& k3 = ks[count == 3 ? 2 : 0];
  int enc = encrypt ? DES_ENCRYPT : DES_DECRYPT;
  Bytes out(in.size());
  if (iv.empty()) {
    for (size_t at = 0; at < in.size(); at += 8) {
      DES_cblock src, dst;
      std::memcpy(src, in.data() + at, 8);
      if (count == 1) DES_ecb_encrypt(&src, &dst, &ks[0], enc);
      else DES_ecb3_encrypt(&src, &dst, &ks[0], &ks[1], &k3, enc);
      std::memcpy(out.data() + at, dst, 8);
    }
  } else {
    DES_cblock chain;
    std::memcpy(chain, iv.data(), 8);
    if (count == 1)
      DES_ncbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks[0], &chain, enc);
    else
      DES_ede3_cbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks[0], &ks[1], &k3,
                           &chain, enc);
  }
  return out;
}

TEST(DesOracle, MatchesOpenSsl) {
  uint64_t seed = des_test::test_seed();
  std::mt19937_64 rng(seed);
  std::cout << "seed " << seed << " (set TZ_TEST_SEED to repeat)\n";
  for (int trial = 0; trial < 600; ++trial) {
    int count = 1 + trial % 3;
    bool cbc = (trial / 3) % 2 == 1;
    Bytes key = des_test::random_bytes(rng, 8 * count);
    Bytes iv = cbc ? des_test::random_bytes(rng, 8) : Bytes();
    Bytes in = des_test::random_bytes(rng, 8 * (rng() % 40));
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " key " + hex(key) +
                 " iv " + hex(iv) + " in " + hex(in));
    des_schedule s;
    ASSERT_NE(des3_schedule(key.data(), count, &s), nullptr);
    for (int encrypt = 1; encrypt >= 0; --encrypt) {
      Bytes expect = oracle(encrypt, key, iv, in);
      Bytes chain = iv, out(in.size());
      des_crypt(encrypt ? 0 : 1, &s, chain.empty() ? nullptr : chain.data(), in.data(), out.data(),
                static_cast<uint32_t>(in.size()));
      ASSERT_EQ(hex(out), hex(expect)) << (encrypt ? "encrypting" : "decrypting");
      if (cbc && !in.empty()) {
        const Bytes& ciphertext = encrypt ? out : in;
        EXPECT_EQ(hex(chain), hex(Bytes(ciphertext.end() - 8, ciphertext.end()))) << "iv afterwards";
      }

      // In place, split at a random block boundary into two calls that carry the chain.
      Bytes buffer = in;
      chain = iv;
      size_t split = in.empty() ? 0 : 8 * (rng() % (in.size() / 8 + 1));
      uint8_t* v = chain.empty() ? nullptr : chain.data();
      des_crypt(!encrypt, &s, v, buffer.data(), buffer.data(), static_cast<uint32_t>(split));
      des_crypt(!encrypt, &s, v, buffer.data() + split, buffer.data() + split,
                static_cast<uint32_t>(in.size() - split));
      ASSERT_EQ(hex(buffer), hex(expect)) << (encrypt ? "encrypting" : "decrypting") << " in place, split at "
                                          << split;
    }
  }
}

#else

TEST(DesOracle, MatchesOpenSsl) { GTEST_SKIP() << "OpenSSL's libcrypto was not found"; }

#endif

}  // namespace
