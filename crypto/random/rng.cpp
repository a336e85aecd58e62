// Reseeding random byte generator.
//
// Each digest of the 32-byte buffer yields eight output bytes (its bytes 0-7); its bytes 8-15
// are never handed out and go into the next digest together with bytes 16-31, which only
// seeding changes. The digest is computed in place, so the generator needs no memory of its own.
// A seeding from entropy collects into a local buffer first, so that a clock failure leaves the
// record's buffer as it was instead of half filled; that copy is wiped.
#include "crypto/random/rng.h"

#include <cstring>

#include "crypto/crypto.h"
#include "crypto/random/md5.h"
#include "crypto/random/random_internal.h"
#include "crypto/secret.h"

namespace {

constexpr uint32_t buffer_size = sizeof(rng_state::mix_buffer);

// The entropy clock counts 1000 units a second; the quotient is truncated toward zero.
int32_t clock_seconds() { return static_cast<int32_t>(entropy_clock() / 1000); }

void rehash(rng_state* generator) {
  random_internal::md5_digest(nullptr, generator->mix_buffer, buffer_size, generator->mix_buffer);
}

int fill(entropy_state* entropy, uint8_t* output, uint32_t length) {
  entropy_health health{};
  return random_internal::entropy_fill_tested(entropy, output, length, &health);
}

void seed_unscrubbed(rng_state* generator, const uint8_t* seed, uint32_t length) {
  const uint32_t n = length < buffer_size ? length : buffer_size;
  if (seed != nullptr) {
    // Only the last 32 seed bytes survive the wrap-around placement, the last one in byte 0.
    for (uint32_t p = 0; p < n; ++p) generator->mix_buffer[p] = seed[length - 1 - p];
  } else {
    uint8_t fresh[buffer_size];
    const int status = fill(&generator->entropy, fresh, n);
    if (status == 0) std::memcpy(generator->mix_buffer, fresh, n);
    crypto_wipe(fresh, sizeof(fresh));
    if (status != 0) return;
    rehash(generator);
  }
  if (generator->counter == 0) generator->counter = 1;
  generator->last_reseed = clock_seconds();
}

int bytes_unscrubbed(rng_state* generator, uint8_t* output, uint32_t length) {
  if (generator->counter == 0) {
    seed_unscrubbed(generator, nullptr, buffer_size);
    if (generator->counter == 0) {
      if (length != 0) std::memset(output, 0, length);
      return -1;
    }
  }
  for (uint32_t k = 0; k < length; ++k) {
    const uint32_t count = generator->counter + 1;
    const uint32_t position = count % 8;
    const uint32_t interval = generator->reseed_interval;
    if (interval != 0 && count % interval == 0) {
      bool mix = generator->entropy.available > 0;
      if (!mix && static_cast<uint32_t>(clock_seconds()) >=
                      static_cast<uint32_t>(generator->last_reseed) + generator->reseed_seconds) {
        generator->last_reseed = clock_seconds();
        mix = true;
      }
      if (mix) {
        uint8_t fresh = 0;
        if (fill(&generator->entropy, &fresh, 1) != 0) {
          // The counter has not moved for this byte: the next call produces it anew.
          std::memset(output, 0, length);
          return -1;
        }
        generator->mix_buffer[position] ^= fresh;
        crypto_wipe(&fresh, 1);
      }
    }
    generator->counter = count;
    if (position == 0) rehash(generator);
    output[k] = generator->mix_buffer[position];
  }
  return 0;
}

}  // namespace

// The buffer's bytes and every digest of it pass through spilled registers; one scrub serves the
// whole call, however many digests it takes.
void rng_seed(rng_state* generator, const uint8_t* seed, uint32_t length) {
  tz_scrubbed(random_internal::generator_stack, [&] { seed_unscrubbed(generator, seed, length); });
}

int rng_bytes(rng_state* generator, uint8_t* output, uint32_t length) {
  return tz_scrubbed(random_internal::generator_stack, [&] { return bytes_unscrubbed(generator, output, length); });
}
