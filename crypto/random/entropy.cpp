// Clock-jitter entropy generator.
//
// A sample is the number of extra reads for which the clock kept the value of the sample's
// first read. Its low nibble goes into the pool, two samples a byte from pool[255] downwards;
// every 512 samples the pool wraps and is condensed into the block. A histogram of the
// samples, after a +-1 filter that holds back values one apart from the last one kept, gives
// an estimate of the entropy seen: with n samples and counter values h,
//     sum = total of h * (1000 log2 n - 1000 log2 h)
// is the histogram's Shannon entropy in thousandths of a bit, times n. n * 96000 / sum is
// then the sample count at which, at that rate, 96 bits would be reached; sampling stops once
// it is not above the count already taken. The estimate is made only at `sample_target`, and
// the last prediction carries over to the next block.
//
// The budget and the sum are kept in 64 bits, so a block that needs more than 44,739 samples
// still gets an exact estimate. A zero sum (every counted sample in one counter whose value
// shares its top seven bits with the count) predicts nothing: it is treated like any sum too
// small to matter, with a new estimate 32 samples on.
//
// Every sample goes through the health tests before it reaches the pool; one that fails them
// ends the block as a clock that stands still does.
#include "crypto/random/entropy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/random/md5.h"
#include "crypto/random/random_internal.h"
#include "crypto/secret.h"

namespace {

constexpr uint32_t kFirstTarget = 64;
constexpr uint64_t kBudgetPerSample = 96000;  // 96 bits, in thousandths, per 64-bit block

// Takes one sample into `count`. Returns false when the clock held one value for
// ENTROPY_READ_LIMIT reads after the first, or when ENTROPY_READ_LIMIT reads went into counts of 0.
bool take_sample(uint32_t& count) {
  for (uint32_t attempts = 0; attempts < ENTROPY_READ_LIMIT / 2; ++attempts) {
    const long first = entropy_clock();
    uint32_t held = 0;
    while (entropy_clock() == first) {
      if (++held == ENTROPY_READ_LIMIT) return false;
    }
    // The read that ended the count belongs to the next value; the next sample starts after it.
    if (held != 0) {
      count = held;
      return true;
    }
  }
  return false;
}

// Fills generator->block from new samples and sets `available` to 8. Returns false, with the
// block empty, when the clock does not move as sampling needs or a sample fails the health tests
// (none when `health` is null).
bool gather_block(entropy_state* generator, entropy_health* health) {
  std::memset(generator->block, 0, sizeof generator->block);
  std::memset(generator->histogram, 0, sizeof generator->histogram);
  int position = 255;
  int half = 0;
  uint32_t held = 0;
  uint32_t weight = 0;
  uint32_t samples = 0;
  uint64_t budget = 0;
  bool wrapped = false;

  for (;;) {
    uint32_t sample;
    if (!take_sample(sample) || (health != nullptr && entropy_health_test(health, sample) != 0)) {
      crypto_wipe(generator->block, sizeof generator->block);
      return false;
    }
    uint8_t& byte = generator->pool[position];
    byte = static_cast<uint8_t>((byte << 4) | (sample & 15));
    position -= half;
    half ^= 1;

    if (sample - held != 1 && held - sample != 1) held = sample;
    generator->histogram[held & 15] += weight;
    weight = 1;

    wrapped = position < 0;
    if (wrapped) {
      random_internal::condense_pool(generator->pool, sizeof generator->pool, generator->block);
      position += 256;
      weight = 0;
    }
    ++samples;
    budget += kBudgetPerSample;
    if (samples < generator->sample_target) continue;

    const uint32_t g = log2_milli(samples);
    uint64_t sum = 0;
    for (uint32_t h : generator->histogram) {
      if (h != 0) sum += uint64_t{h} * (g - log2_milli(h));
    }
    if (sum != 0) {
      const uint64_t prediction = budget / sum;
      if (prediction <= samples) {
        generator->sample_target = static_cast<uint32_t>(prediction);
        break;
      }
      const uint64_t next = sum > samples ? prediction + 3 : uint64_t{samples} + 32;
      generator->sample_target = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
    } else {
      generator->sample_target = samples + 32;
    }
    weight = 0;
  }

  if (!wrapped) random_internal::condense_pool(generator->pool, sizeof generator->pool, generator->block);
  generator->available = 8;
  return true;
}

}  // namespace

int entropy_fill_tested(entropy_state* generator, uint8_t* output, uint32_t length, entropy_health* health) {
  // The samples, the block and the digests of the pool pass through spilled registers.
  return tz_scrubbed(random_internal::generator_stack,
                     [&] { return random_internal::entropy_fill_tested(generator, output, length, health); });
}

int random_internal::entropy_fill_tested(entropy_state* generator, uint8_t* output, uint32_t length,
                                         entropy_health* health) {
  if (generator->sample_target == 0) generator->sample_target = kFirstTarget;
  while (length != 0) {
    if (generator->available > 0) {
      --generator->available;
      --length;
      output[length] = generator->block[generator->available];
      continue;
    }
    if (!gather_block(generator, health)) {
      std::memset(output, 0, length);
      crypto_error(CRYPTO_ERR_CLOCK);
      return -1;
    }
  }
  return 0;
}

int entropy_fill(entropy_state* generator, uint8_t* output, uint32_t length) {
  entropy_health health{};
  return entropy_fill_tested(generator, output, length, &health);
}

void entropy_bytes(entropy_state* generator, uint8_t* output, uint32_t length) {
  if (entropy_fill(generator, output, length) == 0) return;
  crypto_wipe(output, length);
  std::fputs("entropy_bytes: the clock gives no entropy (it stands still, changes at every read, "
             "or failed a health test); stopping\n",
             stderr);
  std::abort();
}

uint32_t log2_milli(uint32_t x) {
  if (x == 0) return 0;
  uint32_t e = 6;
  // Bring x into 64 .. 127; e follows as its integer logarithm.
  while (x < 64) {
    x <<= 1;
    --e;
  }
  while (x >= 128) {
    x >>= 1;
    ++e;
  }
  return 1000 * e + log2_table[x - 64];
}

void condense_pool(const uint8_t* data, uint32_t length, uint8_t* block) {
  tz_scrubbed(random_internal::md5_stack, [&] { random_internal::condense_pool(data, length, block); });
}

void random_internal::condense_pool(const uint8_t* data, uint32_t length, uint8_t* block) {
  uint8_t d[16];
  random_internal::md5_digest(nullptr, data, length, d);
  for (int j = 0; j < 8; ++j) block[j] ^= d[j] ^ d[j + 8];
  crypto_wipe(d, sizeof d);
}
