// Single DES and two- and three-key triple DES, ECB and CBC, both ways, against OpenSSL's
// libcrypto over random keys, lengths and initial vectors: out of place, in place, with no
// output, and split into two calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/des/des.h"
#include "crypto/des/des_test_support.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::random_bytes;

#ifdef TZ_HAVE_OPENSSL

// Every block count up to past twice any group width the engine might use, so that full groups
// and each number of leftover blocks meet, then some larger ones at random.
std::vector<size_t> block_counts(std::mt19937_64& rng) {
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 17; ++n) counts.push_back(n);
  for (int i = 0; i < 6; ++i) counts.push_back(18 + rng() % 300);
  return counts;
}

TEST(DesOracle, MatchesOpenSsl) {
  const uint64_t seed = test_data::test_seed();
  std::mt19937_64 rng(seed);
  for (size_t blocks : block_counts(rng)) {
    for (int trial = 0; trial < 6; ++trial) {
      int count = 1 + trial % 3;
      bool cbc = trial >= 3;
      Bytes key = random_bytes(rng, 8 * count);
      Bytes iv = cbc ? random_bytes(rng, 8) : Bytes();
      Bytes in = random_bytes(rng, 8 * blocks);
      SCOPED_TRACE("seed " + std::to_string(seed) + " blocks " + std::to_string(blocks) + " key " + hex(key) +
                   " iv " + hex(iv) + " in " + hex(in));
      des_schedule s;
      ASSERT_NE(des3_schedule(key.data(), count, &s), nullptr);
      for (int encrypt = 1; encrypt >= 0; --encrypt) {
        SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
        Bytes expect = des_test::openssl_des(encrypt, key, iv, in);
        const Bytes& ciphertext = encrypt ? expect : in;
        Bytes expect_iv = cbc && !in.empty() ? Bytes(ciphertext.end() - 8, ciphertext.end()) : iv;
        Bytes chain = iv, out(in.size());
        uint8_t* v = chain.empty() ? nullptr : chain.data();
        des_crypt(!encrypt, &s, v, in.data(), out.data(), static_cast<uint32_t>(in.size()));
        ASSERT_EQ(hex(out), hex(expect));
        EXPECT_EQ(hex(chain), hex(expect_iv)) << "iv afterwards";

        // No output: the chain still advances.
        chain = iv;
        des_crypt(!encrypt, &s, v, in.data(), nullptr, static_cast<uint32_t>(in.size()));
        EXPECT_EQ(hex(chain), hex(expect_iv)) << "iv afterwards, no output";

        // In place, split at a random block boundary into two calls that carry the chain.
        Bytes buffer = in;
        chain = iv;
        size_t split = 8 * (rng() % (blocks + 1));
        des_crypt(!encrypt, &s, v, buffer.data(), buffer.data(), static_cast<uint32_t>(split));
        des_crypt(!encrypt, &s, v, buffer.data() + split, buffer.data() + split,
                  static_cast<uint32_t>(in.size() - split));
        ASSERT_EQ(hex(buffer), hex(expect)) << "in place, split at " << split;
        EXPECT_EQ(hex(chain), hex(expect_iv)) << "iv afterwards, in place, split at " << split;
      }
    }
  }
}

#else

TEST(DesOracle, MatchesOpenSsl) { GTEST_SKIP() << "OpenSSL's libcrypto was not found"; }

#endif

}  // namespace
