// What MD5, the entropy generator and the reseeding generator leave behind: no byte of a secret
// input, chaining value, pool, block or output on the stack below the caller or in a vector
// register once they return.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/random/entropy.h"
#include "crypto/random/md5.h"
#include "crypto/random/rng.h"
#include "support/residue.h"
#include "support/seams.h"
#include "tests/crypto/random/entropy_residue.h"

namespace {

std::vector<uint8_t> pattern(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 97 * i + (i >> 3));
  return bytes;
}

// The message, every chaining value between its blocks, and the digest.
residue::needles md5_secrets(const std::vector<uint8_t>& message, const uint8_t digest[16]) {
  residue::needles secrets;
  secrets.add("message", message.data(), message.size());
  secrets.add("digest", digest, 16);
  for (uint32_t blocks = 1; 64 * blocks <= message.size(); ++blocks) {
    md5_context context;
    md5_init(&context);
    md5_digest(&context, message.data(), 64 * blocks, nullptr);
    secrets.add("chaining value after block " + std::to_string(blocks), context.state, sizeof context.state);
  }
  return secrets;
}

TEST(RandomResidue, Md5LeavesNothingOfMessageStateOrDigest) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // One block with its padding, a tail that needs two padding blocks, and whole blocks before a tail.
  for (std::size_t length : {40u, 60u, 200u}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> message = pattern(length, 0x31);
    uint8_t digest[16];
    md5_digest(nullptr, message.data(), static_cast<uint32_t>(length), digest);
    const residue::needles secrets = md5_secrets(message, digest);

    uint8_t out[16];
    auto image = residue::capture_stack([&] { md5_digest(nullptr, message.data(), static_cast<uint32_t>(length), out); });
    EXPECT_EQ(0, std::memcmp(out, digest, 16));
    EXPECT_EQ("", secrets.find(image));
  }
}

TEST(RandomResidue, EntropyLeavesNothingOfPoolDigestOrBlock) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  uint8_t expected[24];
  residue::needles secrets;
  ASSERT_NO_FATAL_FAILURE(entropy_residue::draw(expected, secrets));

  for (bool tested : {true, false}) {
    SCOPED_TRACE(tested ? "entropy_bytes" : "entropy_fill_tested without health tests");
    seams::ScriptedClock clock(seams::jittery_clock());
    entropy_state record{};
    uint8_t out[24];
    auto image = residue::capture_stack([&] {
      if (tested)
        entropy_bytes(&record, out, sizeof out);
      else
        entropy_fill_tested(&record, out, sizeof out, nullptr);
    });
    ASSERT_EQ(0, std::memcmp(out, expected, sizeof out)) << "the same clock no longer gives the same bytes";
    EXPECT_EQ("", secrets.find(image));
  }
}

TEST(RandomResidue, RngLeavesNothingOfBufferOrOutput) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<uint8_t> seed = pattern(32, 0x52);
  rng_state start{};
  rng_seed(&start, seed.data(), static_cast<uint32_t>(seed.size()));

  // Byte by byte on a twin, to see every digest the buffer takes.
  constexpr uint32_t length = 40;
  residue::needles secrets;
  secrets.add("seed", seed.data(), seed.size());
  rng_state twin = start;
  uint8_t expected[length];
  for (uint32_t k = 0; k < length; ++k) {
    rng_bytes(&twin, expected + k, 1);
    if (twin.counter % 8 == 0) secrets.add("digest at count " + std::to_string(twin.counter), twin.mix_buffer, 16);
  }
  secrets.add("output", expected, length);

  rng_state generator = start;
  uint8_t out[length];
  auto image = residue::capture_stack([&] { rng_bytes(&generator, out, length); });
  ASSERT_EQ(0, std::memcmp(out, expected, length));
  EXPECT_EQ("", secrets.find(image));
}

}  // namespace
