// Single DES and two- and three-key triple DES, ECB and CBC, against OpenSSL's libcrypto over
// random keys, lengths and initial vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "crypto/des/des.h"
#include "crypto/des/des_test_support.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::random_bytes;

#ifdef TZ_HAVE_OPENSSL

TEST(DesOracle, MatchesOpenSsl) {
  const uint64_t seed = test_data::test_seed();
  std::mt19937_64 rng(seed);
  for (int trial = 0; trial < 600; ++trial) {
    int count = 1 + trial % 3;
    bool cbc = (trial / 3) % 2 == 1;
    Bytes key = random_bytes(rng, 8 * count);
    Bytes iv = cbc ? random_bytes(rng, 8) : Bytes();
    Bytes in = random_bytes(rng, 8 * (rng() % 40));
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " key " + hex(key) +
                 " iv " + hex(iv) + " in " + hex(in));
    des_schedule s;
    ASSERT_NE(des3_schedule(key.data(), count, &s), nullptr);
    for (int encrypt = 1; encrypt >= 0; --encrypt) {
      Bytes expect = des_test::openssl_des(encrypt, key, iv, in);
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
