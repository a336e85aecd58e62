#include "crypto/random/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"
#include "crypto/random/md5.h"
#include "support/seams.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;

// A jittery clock shifted by `offset` milliseconds, which a test moves to pass the seconds.
struct MovableClock {
  std::shared_ptr<long> offset = std::make_shared<long>(0);
  seams::ScriptedClock clock{[offset = offset, inner = seams::jittery_clock()]() { return *offset + inner(); }};
};

rng_state zero_record(uint32_t interval, uint32_t seconds) {
  rng_state g;
  std::memset(&g, 0, sizeof(g));
  g.reseed_interval = interval;
  g.reseed_seconds = seconds;
  return g;
}

// What the entropy generator gives for successive requests on a fresh record, from the jittery
// clock after `skipped` reads of it.
std::vector<Bytes> entropy_oracle(const std::vector<uint32_t>& requests, int skipped) {
  auto script = seams::jittery_clock();
  for (int i = 0; i < skipped; ++i) script();
  seams::ScriptedClock clock(script);
  entropy_state e;
  std::memset(&e, 0, sizeof(e));
  std::vector<Bytes> out;
  for (uint32_t n : requests) {
    out.emplace_back(n);
    EXPECT_EQ(entropy_fill(&e, out.back().data(), n), 0);
  }
  return out;
}

void md5_in_place(uint8_t buffer[32]) { md5_digest(nullptr, buffer, 32, buffer); }

Bytes seed_bytes(uint32_t n) {
  Bytes s(n);
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(0xA0 + i);
  return s;
}

TEST(Rng, CallerSeedGoesInReversedAndMarksTheTime) {
  for (uint32_t length : {0u, 7u, 32u, 40u}) {
    SCOPED_TRACE(length);
    seams::ScriptedClock clock([] { return 5000L; });
    rng_state g = zero_record(0, 0);
    std::memset(g.mix_buffer, 0xEE, sizeof(g.mix_buffer));
    const Bytes s = seed_bytes(length + 1);  // never empty: a null seed means entropy
    rng_seed(&g, s.data(), length);
    Bytes expected(32, 0xEE);
    for (uint32_t p = 0; p < 32 && p < length; ++p) expected[p] = s[length - 1 - p];
    EXPECT_EQ(hex(g.mix_buffer, 32), hex(expected));
    EXPECT_EQ(g.counter, 1u);
    EXPECT_EQ(g.last_reseed, 5);
    EXPECT_EQ(clock.reads(), 1u);
  }
}

TEST(Rng, LastReseedIsClockSecondsTruncated) {
  const struct {
    long clock;
    int32_t seconds;
  } cases[] = {{5999, 5}, {6000, 6}, {0, 0}, {-1500, -1}};
  for (const auto& c : cases) {
    seams::ScriptedClock clock([&c] { return c.clock; });
    rng_state g = zero_record(0, 0);
    const uint8_t seed = 1;
    rng_seed(&g, &seed, 1);
    EXPECT_EQ(g.last_reseed, c.seconds) << "clock " << c.clock;
  }
}

// Every digest of the buffer gives eight bytes, its bytes 0 to 7; a seeding leaves the counter at
// 1, so the first six bytes come straight from the seeding.
TEST(Rng, BytesAfterCallerSeed) {
  seams::ScriptedClock clock([] { return 0L; });
  rng_state g = zero_record(0, 0);
  const Bytes s = seed_bytes(40);
  rng_seed(&g, s.data(), 40);
  uint8_t buffer[32];
  std::memcpy(buffer, g.mix_buffer, 32);

  Bytes out(22);
  ASSERT_EQ(rng_bytes(&g, out.data(), 22), 0);
  Bytes expected = {s[37], s[36], s[35], s[34], s[33], s[32]};
  for (int digest = 0; digest < 2; ++digest) {
    md5_in_place(buffer);
    expected.insert(expected.end(), buffer, buffer + 8);
  }
  EXPECT_EQ(hex(out), hex(expected));
  EXPECT_EQ(g.counter, 23u);
  EXPECT_EQ(clock.reads(), 1u);  // the seeding's; no mixing means no clock
}

TEST(Rng, FirstCallSeedsFromEntropy) {
  const std::vector<Bytes> oracle = entropy_oracle({32}, 0);
  uint8_t buffer[32];
  std::memcpy(buffer, oracle[0].data(), 32);
  md5_in_place(buffer);
  Bytes expected(buffer + 2, buffer + 8);
  md5_in_place(buffer);
  expected.push_back(buffer[0]);

  seams::ScriptedClock clock(seams::jittery_clock());
  rng_state g = zero_record(0, 0);
  Bytes out(7);
  ASSERT_EQ(rng_bytes(&g, out.data(), 7), 0);
  EXPECT_EQ(hex(out), hex(expected));
  EXPECT_EQ(g.counter, 8u);
  EXPECT_EQ(g.entropy.available, 0u);
  ASSERT_EQ(rng_bytes(&g, out.data(), 5), 0);
  EXPECT_EQ(g.counter, 13u);
}

TEST(Rng, ZeroLengthSeedsOnlyAnUnseededRecord) {
  const std::vector<Bytes> oracle = entropy_oracle({32}, 0);
  uint8_t buffer[32];
  std::memcpy(buffer, oracle[0].data(), 32);
  md5_in_place(buffer);

  seams::ScriptedClock clock(seams::jittery_clock());
  rng_state g = zero_record(1, 0);
  EXPECT_EQ(rng_bytes(&g, nullptr, 0), 0);
  EXPECT_EQ(g.counter, 1u);
  EXPECT_EQ(hex(g.mix_buffer, 32), hex(buffer, 32));

  const rng_state before = g;
  const uint64_t reads = clock.reads();
  EXPECT_EQ(rng_bytes(&g, nullptr, 0), 0);
  EXPECT_EQ(std::memcmp(&g, &before, sizeof(g)), 0);
  EXPECT_EQ(clock.reads(), reads);
}

TEST(Rng, SeedFromEntropyTakesAtMost32Bytes) {
  for (uint32_t length : {10u, 32u, 40u}) {
    SCOPED_TRACE(length);
    const uint32_t n = length < 32 ? length : 32;
    const std::vector<Bytes> oracle = entropy_oracle({n}, 0);
    uint8_t buffer[32] = {};
    std::memcpy(buffer, oracle[0].data(), n);
    md5_in_place(buffer);

    seams::ScriptedClock clock(seams::jittery_clock());
    rng_state g = zero_record(0, 0);
    rng_seed(&g, nullptr, length);
    EXPECT_EQ(hex(g.mix_buffer, 32), hex(buffer, 32));
    EXPECT_EQ(g.entropy.available, (8 - n % 8) % 8);  // 10 bytes leave six of the second block
    EXPECT_EQ(g.counter, 1u);
  }
}

TEST(Rng, SeedingARunningGeneratorKeepsTheCounter) {
  seams::ScriptedClock clock(seams::jittery_clock());
  rng_state g = zero_record(0, 0);
  const Bytes s = seed_bytes(16);
  rng_seed(&g, s.data(), 16);
  Bytes out(5);
  ASSERT_EQ(rng_bytes(&g, out.data(), 5), 0);
  rng_seed(&g, s.data(), 16);
  EXPECT_EQ(g.counter, 6u);
  rng_seed(&g, nullptr, 32);
  EXPECT_EQ(g.counter, 6u);
}

// With no wait on the clock, an entropy byte is taken exactly at the counts that are multiples
// of the interval: watch the embedded record give bytes out (or gather a block).
TEST(Rng, MixesAtMultiplesOfTheInterval) {
  for (uint32_t interval : {0u, 1u, 5u, 8u}) {
    SCOPED_TRACE(interval);
    seams::ScriptedClock clock(seams::jittery_clock());
    rng_state g = zero_record(interval, 0);
    const Bytes s = seed_bytes(32);
    rng_seed(&g, s.data(), 32);
    std::set<uint32_t> mixed, expected;
    for (int i = 0; i < 30; ++i) {
      const uint32_t available = g.entropy.available;
      uint8_t byte;
      ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
      if (g.entropy.available != available) mixed.insert(g.counter);
      if (interval != 0 && g.counter % interval == 0) expected.insert(g.counter);
    }
    EXPECT_EQ(mixed, expected);
    if (interval == 0) {
      EXPECT_EQ(clock.reads(), 1u);
    }
  }
}

// A byte mixed in at positions 1 to 7 changes the byte handed out at once and nothing before the
// next re-hash; at position 0 it goes into the digest.
TEST(Rng, MixedByteLandsAtItsPosition) {
  const Bytes s = seed_bytes(32);
  auto run = [&s](uint32_t interval) {
    seams::ScriptedClock clock(seams::jittery_clock());
    rng_state g = zero_record(interval, 0);
    rng_seed(&g, s.data(), 32);
    Bytes out(15);  // counts 2 to 16
    EXPECT_EQ(rng_bytes(&g, out.data(), 15), 0);
    return out;
  };
  const Bytes plain = run(0);
  // Before the first mixing the clock was read three times: the seeding, the check and the
  // reading into last_reseed.
  const uint8_t b = entropy_oracle({1}, 3)[0][0];
  auto at = [](const Bytes& out, uint32_t count) { return out[count - 2]; };

  const Bytes five = run(5);
  for (uint32_t count = 2; count <= 7; ++count) {
    EXPECT_EQ(at(five, count) ^ at(plain, count), count == 5 ? b : 0) << "count " << count;
  }
  EXPECT_NE(hex(five.data() + 6, 9), hex(plain.data() + 6, 9));

  const Bytes eight = run(8);
  EXPECT_EQ(hex(eight.data(), 6), hex(plain.data(), 6));
  uint8_t buffer[32];
  std::memcpy(buffer, s.data(), 32);
  std::reverse(buffer, buffer + 32);
  buffer[0] ^= b;
  md5_in_place(buffer);
  EXPECT_EQ(hex(eight.data() + 6, 8), hex(buffer, 8));
}

// Interval 1, three seconds: the bytes of a gathered block are used up without the clock; an
// empty block waits until three seconds have passed since the last gathering.
TEST(Rng, NewEntropyBlockWaitsForTheSeconds) {
  MovableClock clock;
  *clock.offset = 10000;
  rng_state g = zero_record(1, 3);
  const Bytes s = seed_bytes(32);
  rng_seed(&g, s.data(), 32);
  ASSERT_EQ(g.last_reseed, 10);
  uint8_t byte;

  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.entropy.available, 0u) << "mixed before the seconds passed";

  *clock.offset = 13000;
  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.entropy.available, 7u);
  EXPECT_EQ(g.last_reseed, 13);
  const uint64_t reads = clock.clock.reads();
  for (uint32_t left = 6; left + 1 > 0; --left) {
    ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
    EXPECT_EQ(g.entropy.available, left);
  }
  EXPECT_EQ(clock.clock.reads(), reads) << "a byte left in the block waited for the clock";

  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.entropy.available, 0u);
  EXPECT_EQ(g.last_reseed, 13);
  *clock.offset = 16000;
  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.entropy.available, 7u);
  EXPECT_EQ(g.last_reseed, 16);
}

TEST(Rng, SeedingFromEntropyLeavesTheNextMixingToTheClock) {
  MovableClock clock;
  *clock.offset = 10000;
  rng_state g = zero_record(1, 3);
  uint8_t byte;
  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.last_reseed, 10);
  EXPECT_EQ(g.entropy.available, 0u);
  *clock.offset = 13000;
  ASSERT_EQ(rng_bytes(&g, &byte, 1), 0);
  EXPECT_EQ(g.entropy.available, 7u);
}

TEST(Rng, CounterWrapSeedsAgain) {
  seams::ScriptedClock clock(seams::jittery_clock());
  rng_state g = zero_record(0, 0);
  const Bytes s = seed_bytes(32);
  rng_seed(&g, s.data(), 32);
  g.counter = 0xFFFFFFFDu;
  Bytes out(3);
  ASSERT_EQ(rng_bytes(&g, out.data(), 3), 0);
  EXPECT_EQ(g.counter, 0u);
  ASSERT_EQ(rng_bytes(&g, nullptr, 0), 0);
  EXPECT_EQ(g.counter, 1u);
  EXPECT_GT(clock.reads(), 1000u);  // four entropy blocks
}

// A clock that stands still makes the entropy generator give up: nothing random is handed out
// and no state that was not random moves on.
TEST(Rng, ClockFailureZeroesTheOutputAndKeepsTheRecord) {
  const Bytes s = seed_bytes(32);
  {
    SCOPED_TRACE("seeding on the first call");
    seams::clear_errors();
    seams::ScriptedClock clock([] { return 42L; });
    rng_state g = zero_record(0, 0);
    Bytes out(16, 0xAA);
    EXPECT_EQ(rng_bytes(&g, out.data(), 16), -1);
    EXPECT_EQ(hex(out), hex(Bytes(16, 0)));
    EXPECT_EQ(g.counter, 0u);
    EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
  }
  {
    SCOPED_TRACE("seeding a running generator");
    seams::ScriptedClock clock([] { return 42L; });
    rng_state g = zero_record(0, 0);
    rng_seed(&g, s.data(), 32);
    const rng_state before = g;
    rng_seed(&g, nullptr, 32);
    EXPECT_EQ(hex(g.mix_buffer, 32), hex(before.mix_buffer, 32));
    EXPECT_EQ(g.counter, before.counter);
    EXPECT_EQ(g.last_reseed, before.last_reseed);
  }
  {
    SCOPED_TRACE("mixing");
    seams::clear_errors();
    rng_state g = zero_record(1, 0);
    Bytes out(8, 0xAA);
    {
      seams::ScriptedClock clock([] { return 42L; });
      rng_seed(&g, s.data(), 32);
      EXPECT_EQ(rng_bytes(&g, out.data(), 8), -1);
    }
    EXPECT_EQ(hex(out), hex(Bytes(8, 0)));
    EXPECT_EQ(g.counter, 1u);
    EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
    seams::ScriptedClock clock(seams::jittery_clock());
    EXPECT_EQ(rng_bytes(&g, out.data(), 1), 0);
    EXPECT_EQ(g.counter, 2u);
  }
}

}  // namespace
