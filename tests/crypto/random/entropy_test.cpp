// Clock-jitter entropy generator, driven by scripted clocks whose samples are known exactly.
//
// A script that holds value n for reads_of(n) reads gives the samples reads_of(0) - 1, then
// reads_of(n) - 2: the read that ends a sample is the first read of the next value, and the next
// sample starts with the read after it. A script that stands still from some value on stops the
// generator there, after ENTROPY_READ_LIMIT reads, with the histogram and sample_target of the
// estimate last made; that is how the tests look inside a block. Clocks that fail the health
// tests are followed through the generator without them (fill_raw).
#include "crypto/random/entropy.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/random/random_test_support.h"

namespace {

using seams::jitter_reads;
using test_data::Bytes;
using test_data::hex;
using Pool = std::array<uint8_t, 256>;

constexpr uint32_t kForever = 0xffffffffu;  // reads of a value that stands still

// Reads of the jittery clock that its first `samples` samples take.
uint64_t jitter_reads_for(uint32_t samples) {
  uint64_t reads = 1;
  for (uint32_t n = 0; n < samples; ++n) reads += jitter_reads(n);
  return reads;
}

// The first `count` samples of the jittery clock.
std::vector<uint32_t> jitter_samples(uint32_t count) {
  std::vector<uint32_t> samples;
  for (uint32_t n = 0; n < count; ++n) samples.push_back(jitter_reads(n) - (n == 0 ? 1 : 2));
  return samples;
}

// A clock whose samples are `samples` and which then stands still.
std::function<long()> sample_clock(std::vector<uint32_t> samples) {
  return seams::held_values([samples](uint32_t n) {
    if (n >= samples.size()) return kForever;
    return samples[n] + (n == 0 ? 1 : 2);
  });
}

// The pool after a block of `samples` written over `pool`: two nibbles a byte from pool[255] down.
Pool pool_after(Pool pool, const std::vector<uint32_t>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    uint8_t& byte = pool[255 - (i / 2) % 256];
    byte = static_cast<uint8_t>((byte << 4) | (samples[i] & 15));
  }
  return pool;
}

// d[j] ^ d[j + 8] for the digest d of the pool.
Bytes folded(const Pool& pool) {
  Bytes d = random_test::reference_md5(pool.data(), pool.size());
  Bytes block(8);
  for (int j = 0; j < 8; ++j) block[j] = d[j] ^ d[j + 8];
  return block;
}

Bytes xor_of(Bytes a, const Bytes& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

// The entropy estimate of a histogram after `n` samples, in thousandths of a bit times n.
uint64_t estimate_sum(const uint32_t (&histogram)[16], uint32_t n) {
  uint64_t sum = 0;
  for (uint32_t h : histogram) {
    if (h != 0) sum += uint64_t{h} * (log2_milli(n) - log2_milli(h));
  }
  return sum;
}

std::vector<uint32_t> histogram_of(const entropy_state& s) { return {s.histogram, s.histogram + 16}; }

// A fresh record, its whole life through, including what a failed call leaves.
struct Generator {
  entropy_state state{};
  Generator() { std::memset(&state, 0, sizeof state); }
  ~Generator() { crypto_wipe(&state, sizeof state); }
  int fill(Bytes& out) { return entropy_fill(&state, out.data(), static_cast<uint32_t>(out.size())); }
  int fill_raw(Bytes& out) {
    return entropy_fill_tested(&state, out.data(), static_cast<uint32_t>(out.size()), nullptr);
  }
};

TEST(Log2Milli, TopSevenBitsOfTheValue) {
  struct Case {
    uint32_t x, expected;
  } cases[] = {{0, 0},         {1, 0},         {2, 1000},      {3, 1585},          {63, 5977},
               {64, 6000},     {127, 6989},    {128, 7000},    {129, 7000},        {4224, 12044},
               {4243, 12044},  {4287, 12044},  {4288, 12066},  {0xffffffffu, 31989}};
  for (const Case& c : cases) EXPECT_EQ(log2_milli(c.x), c.expected) << "x = 0x" << std::hex << c.x;
}

TEST(CondensePool, XorsTheFoldedDigestIntoTheBlock) {
  Pool pool{};
  for (int i = 0; i < 256; ++i) pool[i] = static_cast<uint8_t>(i * 37);
  Bytes block(8, 0);
  condense_pool(pool.data(), 256, block.data());
  EXPECT_EQ(hex(block), hex(folded(pool)));

  Bytes held = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  block = held;
  condense_pool(pool.data(), 256, block.data());
  EXPECT_EQ(hex(block), hex(xor_of(held, folded(pool))));
}

TEST(Entropy, FirstBlockOfTheJitteryClock) {
  Generator g;
  seams::ScriptedClock clock(seams::jittery_clock());
  Bytes out(8);
  entropy_bytes(&g.state, out.data(), 8);

  EXPECT_EQ(clock.reads(), jitter_reads_for(64));
  // Counts 17 and 19, then 22 and 25.
  EXPECT_EQ(g.state.pool[255], 0x13);
  EXPECT_EQ(g.state.pool[254], 0x69);
  Pool expected = pool_after(Pool{}, jitter_samples(64));
  EXPECT_EQ(hex(g.state.pool, 256), hex(expected.data(), 256));
  for (int i = 0; i < 224; ++i) ASSERT_EQ(g.state.pool[i], 0) << "pool[" << i << "]";
  EXPECT_EQ(hex(out), hex(folded(expected)));

  // The first sample is left out of the histogram; the other 63 spread evenly but for counter 0.
  EXPECT_EQ(histogram_of(g.state), (std::vector<uint32_t>{3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(estimate_sum(g.state.histogram, 64), 253245u);
  EXPECT_EQ(g.state.sample_target, 24u);
  EXPECT_EQ(g.state.available, 0u);
}

TEST(Entropy, ThreeBlocksOfTheJitteryClock) {
  Generator g;
  seams::ScriptedClock clock(seams::jittery_clock());
  Bytes out(24);
  ASSERT_EQ(g.fill(out), 0);

  // 64 samples, then 28 (estimates at 24 and 28), then 25 (equality stops).
  EXPECT_EQ(clock.reads(), jitter_reads_for(64 + 28 + 25));
  EXPECT_EQ(g.state.sample_target, 25u);
  EXPECT_EQ(g.state.available, 0u);
  EXPECT_EQ(estimate_sum(g.state.histogram, 25), 95456u);

  std::vector<uint32_t> all = jitter_samples(64 + 28 + 25);
  Pool first = pool_after(Pool{}, {all.begin(), all.begin() + 64});
  Pool second = pool_after(first, {all.begin() + 64, all.begin() + 92});
  Pool third = pool_after(second, {all.begin() + 92, all.end()});
  EXPECT_EQ(hex(g.state.pool, 256), hex(third.data(), 256));
  // The first block gathered ends up at the end of the output.
  EXPECT_EQ(hex(out.data() + 16, 8), hex(folded(first)));
  EXPECT_EQ(hex(out.data() + 8, 8), hex(folded(second)));
  EXPECT_EQ(hex(out.data(), 8), hex(folded(third)));
}

TEST(Entropy, SecondBlockEstimatesAtTheCarriedTargetAndAgainThreeOn) {
  // The clock stands still once the 24th sample of the second block is taken, so the record
  // shows the estimate at 24. The first block still lands in the output; the rest is zeroed.
  Generator g;
  seams::clear_errors();
  seams::ScriptedClock clock(sample_clock(jitter_samples(64 + 24)));
  Bytes out(16, 0xaa);
  EXPECT_EQ(g.fill(out), -1);
  EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
  EXPECT_EQ(estimate_sum(g.state.histogram, 24), 91455u);
  EXPECT_EQ(g.state.sample_target, 28u);
  EXPECT_EQ(g.state.available, 0u);
  EXPECT_EQ(hex(out.data(), 8), hex(Bytes(8, 0)));
  std::vector<uint32_t> samples = jitter_samples(64);
  EXPECT_EQ(hex(out.data() + 8, 8), hex(folded(pool_after(Pool{}, samples))));

  // Carried on to the estimate at 28, which stops.
  Generator h;
  seams::ScriptedClock again(seams::jittery_clock());
  Bytes two(16);
  ASSERT_EQ(h.fill(two), 0);
  EXPECT_EQ(estimate_sum(h.state.histogram, 28), 104982u);
  EXPECT_EQ(h.state.sample_target, 25u);
}

TEST(Entropy, BlocksAreHandedOutFromTheirLastByte) {
  Bytes reference(24);
  {
    Generator g;
    seams::ScriptedClock clock(seams::jittery_clock());
    ASSERT_EQ(g.fill(reference), 0);
  }
  const uint8_t* first = reference.data() + 16;
  const uint8_t* second = reference.data() + 8;

  Generator g;
  seams::ScriptedClock clock(seams::jittery_clock());
  Bytes five(5), seven(7);
  ASSERT_EQ(g.fill(five), 0);
  EXPECT_EQ(hex(five), hex(first + 3, 5));
  EXPECT_EQ(g.state.available, 3u);
  ASSERT_EQ(g.fill(seven), 0);
  EXPECT_EQ(hex(seven.data() + 4, 3), hex(first, 3));
  EXPECT_EQ(hex(seven.data(), 4), hex(second + 4, 4));
  EXPECT_EQ(g.state.available, 4u);
}

TEST(Entropy, EmptyRequestOnlySetsTheFirstTarget) {
  seams::ScriptedClock clock([] { return 0L; });
  Generator g;
  Bytes none;
  EXPECT_EQ(g.fill(none), 0);
  entropy_state expected{};
  std::memset(&expected, 0, sizeof expected);
  expected.sample_target = 64;
  EXPECT_EQ(0, std::memcmp(&g.state, &expected, sizeof expected));

  g.state.sample_target = 25;
  g.state.available = 3;
  expected = g.state;
  EXPECT_EQ(g.fill(none), 0);
  EXPECT_EQ(0, std::memcmp(&g.state, &expected, sizeof expected));
  EXPECT_EQ(clock.reads(), 0u);
}

TEST(Entropy, CountsOfZeroAreThrownAway) {
  Generator plain;
  Bytes plain_out(8);
  uint64_t plain_reads;
  {
    seams::ScriptedClock clock(seams::jittery_clock());
    ASSERT_EQ(plain.fill(plain_out), 0);
    plain_reads = clock.reads();
  }

  // 5000 reads that each return a new value, then the jittery clock from its start.
  constexpr uint64_t kChanging = 5000;
  auto behaving = seams::jittery_clock();
  uint64_t read = 0;
  seams::ScriptedClock clock([&] { return ++read <= kChanging ? -static_cast<long>(read) : behaving(); });
  Generator g;
  Bytes out(8);
  ASSERT_EQ(g.fill(out), 0);
  EXPECT_EQ(clock.reads(), kChanging + plain_reads);
  EXPECT_EQ(hex(out), hex(plain_out));
  EXPECT_EQ(0, std::memcmp(&g.state, &plain.state, sizeof g.state)) << "the thrown-away counts left a trace";
}

TEST(Entropy, FilterHoldsValuesOneApartFromTheHeldValue) {
  // Held values: 0 (a first 1 is one apart from the starting 0), 0, then 10, 10, 10, 12, 12,
  // 10 (two from 12, though one from the sample before), 10, 12. The first sample has no weight.
  Generator g;
  g.state.sample_target = 1000;
  seams::ScriptedClock clock(sample_clock({1, 1, 10, 11, 10, 12, 11, 10, 11, 12}));
  Bytes out(8);
  EXPECT_EQ(g.fill(out), -1);
  std::vector<uint32_t> expected(16, 0);
  expected[0] = 1;
  expected[10] = 5;
  expected[12] = 3;
  EXPECT_EQ(histogram_of(g.state), expected);
}

TEST(Entropy, SteadyClockRunsLongOnOneEstimate) {
  // Every value held for 5 reads: samples 4, then 3 for ever; the held value stays 4. Each case
  // stands the clock still after some samples and reads the record the failed call leaves.
  auto stopped_after = [](uint32_t samples) {
    Generator g;
    seams::ScriptedClock clock(seams::held_values([samples](uint32_t n) { return n < samples ? 5u : kForever; }));
    Bytes out(8);
    EXPECT_EQ(g.fill_raw(out), -1) << samples << " samples";
    return g;
  };
  {
    const Generator g = stopped_after(65);
    EXPECT_EQ(g.state.pool[255], 0x43);
    EXPECT_EQ(g.state.pool[254], 0x33);
    EXPECT_EQ(g.state.histogram[4], 63u);
    EXPECT_EQ(estimate_sum(g.state.histogram, 64), 1449u);
    EXPECT_EQ(64u * 96000 / 1449, 4240u);
    EXPECT_EQ(g.state.sample_target, 4243u);
  }
  {
    // Just before the next estimate: ten samples had no weight, the first, the one after the
    // estimate at 64, and the ones after the eight wraps at 512 .. 4096.
    const Generator g = stopped_after(4242);
    EXPECT_EQ(g.state.histogram[4], 4232u);
    EXPECT_EQ(g.state.sample_target, 4243u);
  }
  {
    // At 4243 counter 4 holds 4233, with the same logarithm as 4243: a zero sum, and a new
    // estimate 32 samples on.
    const Generator g = stopped_after(4243);
    EXPECT_EQ(g.state.histogram[4], 4233u);
    EXPECT_EQ(estimate_sum(g.state.histogram, 4243), 0u);
    EXPECT_EQ(g.state.sample_target, 4275u);
  }
  {
    // Left to run, the weightless samples pull counter 4 into a lower logarithm and the
    // estimate stops: ten zero sums from 4243 to 4531 and four more from 4594 to 4922; the
    // estimate at 5084 stops.
    Generator g;
    seams::ScriptedClock clock(seams::held_values([](uint32_t) { return 5u; }));
    Bytes out(8);
    EXPECT_EQ(g.fill_raw(out), 0);
    EXPECT_EQ(clock.reads(), 5u * 5084 + 1);
    EXPECT_EQ(g.state.sample_target, 5081u);
  }
}

TEST(Entropy, SumNoLargerThanTheSampleCountReestimates32On) {
  // Samples 4, 9, then 3 for ever: after 13741 samples counter 9 holds 1 and counter 3 holds
  // 13713 (27 samples have no weight: the first and those after 26 wraps), which shares its
  // logarithm with 13741. The sum is log2_milli(13741) = 13741, exactly the sample count.
  constexpr uint32_t kSamples = 13741;
  std::vector<uint32_t> samples(kSamples, 3);
  samples[0] = 4;
  samples[1] = 9;
  Generator g;
  g.state.sample_target = kSamples;
  seams::ScriptedClock clock(sample_clock(samples));
  Bytes out(8);
  EXPECT_EQ(g.fill_raw(out), -1);
  EXPECT_EQ(g.state.histogram[9], 1u);
  EXPECT_EQ(g.state.histogram[3], 13713u);
  EXPECT_EQ(estimate_sum(g.state.histogram, kSamples), kSamples);
  EXPECT_EQ(g.state.sample_target, kSamples + 32);
}

TEST(Entropy, BlockEndingOnAWrapIsCondensedOnce) {
  for (uint32_t target : {512u, 513u}) {
    SCOPED_TRACE("sample_target " + std::to_string(target));
    Generator g;
    g.state.sample_target = target;
    seams::ScriptedClock clock(seams::jittery_clock());
    Bytes out(8);
    ASSERT_EQ(g.fill(out), 0);
    EXPECT_EQ(clock.reads(), jitter_reads_for(target));
    EXPECT_LE(g.state.sample_target, target);

    std::vector<uint32_t> samples = jitter_samples(target);
    Pool wrapped = pool_after(Pool{}, {samples.begin(), samples.begin() + 512});
    Bytes expected = folded(wrapped);
    if (target == 513) expected = xor_of(expected, folded(pool_after(wrapped, {samples[512]})));
    EXPECT_EQ(hex(out), hex(expected));
  }
}

TEST(Entropy, ClockThatDoesNotMoveAsNeededFailsInBoundedReads) {
  struct Case {
    const char* name;
    std::function<long()> clock;
    uint64_t reads;
  } cases[] = {
      {"stands still", [] { return 7L; }, uint64_t{ENTROPY_READ_LIMIT} + 1},
      {"changes at every read", [n = 0L]() mutable { return ++n; }, ENTROPY_READ_LIMIT},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    seams::clear_errors();
    seams::ScriptedClock clock(c.clock);
    Generator g;
    Bytes out(12, 0xaa);
    EXPECT_EQ(g.fill(out), -1);
    EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
    EXPECT_EQ(hex(out), hex(Bytes(12, 0)));
    EXPECT_EQ(clock.reads(), c.reads);
    EXPECT_EQ(g.state.available, 0u);
    EXPECT_EQ(hex(g.state.block, 8), hex(Bytes(8, 0)));
  }
}

TEST(Entropy, RealClockGivesDifferentKeys) {
  seams::clear_errors();
  Generator a, b;
  Bytes one(24), two(24);
  ASSERT_EQ(a.fill(one), 0);
  ASSERT_EQ(b.fill(two), 0);
  EXPECT_NE(hex(one), hex(two));
  EXPECT_TRUE(seams::errors().empty());
}


// Reads of a sample_clock script that its first `k` samples take.
uint64_t sample_reads(const std::vector<uint32_t>& samples, size_t k) {
  uint64_t reads = 1;
  for (size_t n = 0; n < k; ++n) reads += samples[n] + (n == 0 ? 1 : 2);
  return reads;
}

std::vector<uint32_t> repeated(uint32_t value, size_t count) { return std::vector<uint32_t>(count, value); }

std::vector<uint32_t> joined(std::vector<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A window of ENTROPY_APT_WINDOW samples opening with `first`, in which `value` appears `count`
// times (the first included), never more than three in a row; the other samples step through the
// other fifteen values, so they never repeat either.
std::vector<uint32_t> window(uint32_t first, uint32_t value, uint32_t count) {
  std::vector<uint32_t> w{first};
  uint32_t seen = first == value ? 1 : 0;
  uint32_t other = value;
  for (uint32_t i = 1; i < ENTROPY_APT_WINDOW; ++i) {
    if (seen < count && i % 3 != 0) {
      w.push_back(value);
      ++seen;
    } else {
      do other = (other + 1) % 16;
      while (other == value);
      w.push_back(other);
    }
  }
  return w;
}

// The index of the last sample equal to `value`.
size_t last_of(const std::vector<uint32_t>& samples, uint32_t value) {
  size_t last = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] == value) last = i;
  return last;
}

constexpr size_t kPasses = SIZE_MAX;

struct HealthCase {
  const char* name;
  std::vector<uint32_t> samples;
  size_t fails_at;  // index of the first sample that fails, or kPasses
};

// Each test at its cut-off, one value either side.
std::vector<HealthCase> health_cases() {
  const uint32_t c = ENTROPY_RCT_CUTOFF;
  const uint32_t a = ENTROPY_APT_CUTOFF;
  std::vector<uint32_t> nibbles;  // counts that differ, with one low nibble
  for (uint32_t i = 0; i < c; ++i) nibbles.push_back(3 + 16 * (i % 3));
  const std::vector<uint32_t> apt_fails = window(5, 5, a);
  return {
      {"a run one short of the cut-off", repeated(7, c - 1), kPasses},
      {"a run at the cut-off", repeated(7, c), c - 1},
      {"counts with one low nibble", nibbles, c - 1},
      {"a run broken by one other value", joined({repeated(7, c - 1), {8}, repeated(7, c - 1)}), kPasses},
      {"the steady clock: 4, then 3 for ever", joined({{4}, repeated(3, c)}), c},
      {"a window one short of the cut-off", window(5, 5, a - 1), kPasses},
      {"a window at the cut-off", apt_fails, last_of(apt_fails, 5)},
      {"the count starts again with each window", joined({window(5, 5, a - 1), window(5, 5, a - 1)}), kPasses},
      {"only the window's first value is counted", window(6, 5, a + 20), kPasses},
  };
}

TEST(EntropyHealth, CutOffsFollowFromTheClaimOfOneBitAValue) {
  // alpha = 2^-20. Repetition: 1 + ceil(20 / H). Proportion: the least C with P(X >= C) <= alpha
  // for X ~ Binomial(W, 2^-H), the terms summed from their logarithms.
  const double h = 1;
  const double alpha = std::ldexp(1.0, -20);
  EXPECT_EQ(ENTROPY_RCT_CUTOFF, 1 + static_cast<uint32_t>(std::ceil(20 / h)));
  const double p = std::exp2(-h);
  const uint32_t w = ENTROPY_APT_WINDOW;
  auto tail = [&](uint32_t c) {
    double sum = 0;
    for (uint32_t k = c; k <= w; ++k)
      sum += std::exp(std::lgamma(w + 1.0) - std::lgamma(k + 1.0) - std::lgamma(w - k + 1.0) + k * std::log(p) +
                      (w - k) * std::log1p(-p));
    return sum;
  };
  EXPECT_LE(tail(ENTROPY_APT_CUTOFF), alpha);
  EXPECT_GT(tail(ENTROPY_APT_CUTOFF - 1), alpha);
  EXPECT_EQ(w, 512u);
}

TEST(EntropyHealth, RepetitionAndProportionTestsFailAtTheirCutOffs) {
  for (const HealthCase& c : health_cases()) {
    entropy_health health{};
    size_t failed = kPasses;
    for (size_t i = 0; i < c.samples.size() && failed == kPasses; ++i)
      if (entropy_health_test(&health, c.samples[i]) != 0) failed = i;
    EXPECT_EQ(failed, c.fails_at) << c.name;
  }
}

TEST(EntropyHealth, GeneratorStopsAtTheSampleThatFails) {
  // The same cases through entropy_fill, on a record whose first estimate comes after the
  // case's last sample. A passing case goes on with jittery samples and finishes; a failing one
  // stops at the failing sample, which never reaches the pool, as a clock that stands still does.
  // The samples are the cases' values + 16: the same low nibbles, and no count of 0, which the
  // generator would throw away.
  std::vector<uint32_t> jitter;
  for (uint32_t n = 0; n < 3000; ++n) jitter.push_back(jitter_reads(n) - 2);
  for (const HealthCase& c : health_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> samples = joined({c.samples, jitter});
    for (size_t i = 0; i < c.samples.size(); ++i) samples[i] += 16;
    seams::clear_errors();
    Generator g;
    g.state.sample_target = static_cast<uint32_t>(c.samples.size());
    seams::ScriptedClock clock(sample_clock(samples));
    Bytes out(8, 0xaa);
    if (c.fails_at == kPasses) {
      EXPECT_EQ(g.fill(out), 0);
      EXPECT_TRUE(seams::errors().empty());
      continue;
    }
    EXPECT_EQ(g.fill(out), -1);
    EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
    EXPECT_EQ(clock.reads(), sample_reads(samples, c.fails_at + 1));
    EXPECT_EQ(hex(out), hex(Bytes(8, 0)));
    Pool pooled = pool_after(Pool{}, {samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(c.fails_at)});
    EXPECT_EQ(hex(g.state.pool, 256), hex(pooled.data(), 256));
  }
}

TEST(EntropyHealth, SteadyClockGivesNoKey) {
  // Every value held for 5 reads. Without the health tests it yields a block after 5084
  // samples (SteadyClockRunsLongOnOneEstimate); with them the 21st sample of 3 in a row fails.
  seams::clear_errors();
  Generator g;
  seams::ScriptedClock clock(seams::held_values([](uint32_t) { return 5u; }));
  Bytes out(24, 0xaa);
  EXPECT_EQ(g.fill(out), -1);
  EXPECT_EQ(seams::errors(), std::vector<int>{CRYPTO_ERR_CLOCK});
  EXPECT_EQ(clock.reads(), 5u * (1 + ENTROPY_RCT_CUTOFF) + 1);
  EXPECT_EQ(hex(out), hex(Bytes(24, 0)));
  EXPECT_EQ(g.state.available, 0u);
}

TEST(EntropyBytesDeathTest, EndsTheProcessInsteadOfHandingOutBytesItDidNotGather) {
  struct Case {
    const char* name;
    std::function<long()> clock;
  } cases[] = {
      {"fails the health tests", seams::held_values([](uint32_t) { return 5u; })},
      {"stands still", [] { return 7L; }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          seams::ScriptedClock clock(c.clock);
          Generator g;
          Bytes out(24);
          entropy_bytes(&g.state, out.data(), 24);
        },
        "entropy_bytes: the clock gives no entropy")
        << c.name;
  }
}

}  // namespace
