// Single DES and two- and three-key triple DES, ECB and CBC, both ways, against OpenSSL's
// libcrypto over random keys, lengths and initial vectors: out of place, in place, with no
// output, and split into two calls; on each of the engine's paths, schedule included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/des/des.h"
#include "crypto/des/des_internal.h"
#include "crypto/des/des_test_support.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::random_bytes;
using des_internal::des_path;

#ifdef TZ_HAVE_OPENSSL

struct PathCase {
  const char* name;
  des_path path;
  bool (*available)();
};

bool always() { return true; }

class DesOracle : public testing::TestWithParam<PathCase> {};

INSTANTIATE_TEST_SUITE_P(Paths, DesOracle,
                         testing::Values(PathCase{"automatic", des_path::automatic, always},
                                         PathCase{"portable", des_path::portable, always},
                                         PathCase{"avx2", des_path::avx2, des_internal::avx2_available},
                                         PathCase{"avx512", des_path::avx512, des_internal::avx512_available}),
                         [](const testing::TestParamInfo<PathCase>& test) { return std::string(test.param.name); });

// Every block count up to past the shortest partly filled slice, so that single blocks, groups
// and slices meet; both sides of the longest tail that goes without a slice and of each slice
// width (64, 256, 512 blocks); then some at random.
std::vector<size_t> block_counts(std::mt19937_64& rng) {
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 33; ++n) counts.push_back(n);
  for (size_t n : {47, 48, 63, 64, 65, 64 + 11, 64 + 40, 255, 256, 257, 511, 512, 513, 512 + 23, 512 + 60, 1024 + 300})
    counts.push_back(n);
  for (int i = 0; i < 4; ++i) counts.push_back(34 + rng() % 1200);
  return counts;
}

TEST_P(DesOracle, MatchesOpenSsl) {
  const PathCase& param = GetParam();
  if (!param.available()) GTEST_SKIP() << "this processor lacks what the " << param.name << " path needs";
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
      ASSERT_NE(des_internal::schedule(param.path, key.data(), count, &s), nullptr);
      for (int encrypt = 1; encrypt >= 0; --encrypt) {
        SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
        Bytes expect = des_test::openssl_des(encrypt, key, iv, in);
        const Bytes& ciphertext = encrypt ? expect : in;
        Bytes expect_iv = cbc && !in.empty() ? Bytes(ciphertext.end() - 8, ciphertext.end()) : iv;
        Bytes chain = iv, out(in.size());
        uint8_t* v = chain.empty() ? nullptr : chain.data();
        des_internal::crypt(param.path, !encrypt, &s, v, in.data(), out.data(), static_cast<uint32_t>(in.size()));
        ASSERT_EQ(hex(out), hex(expect));
        EXPECT_EQ(hex(chain), hex(expect_iv)) << "iv afterwards";

        // No output: the chain still advances.
        chain = iv;
        des_internal::crypt(param.path, !encrypt, &s, v, in.data(), nullptr, static_cast<uint32_t>(in.size()));
        EXPECT_EQ(hex(chain), hex(expect_iv)) << "iv afterwards, no output";

        // In place, split at a random block boundary into two calls that carry the chain.
        Bytes buffer = in;
        chain = iv;
        size_t split = 8 * (rng() % (blocks + 1));
        des_internal::crypt(param.path, !encrypt, &s, v, buffer.data(), buffer.data(), static_cast<uint32_t>(split));
        des_internal::crypt(param.path, !encrypt, &s, v, buffer.data() + split, buffer.data() + split,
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
