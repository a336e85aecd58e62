// Reseeding random byte generator.
//
// A 32-byte buffer whose bytes 0 to 7 are handed out one per output byte; every eighth byte
// the buffer's first half is replaced by the MD5 digest of all 32 bytes. It is seeded from the
// caller's bytes or from the entropy generator (entropy.h), whose record it embeds, and at a
// chosen interval it XORs one fresh entropy byte into the buffer. Gathering a new entropy block
// for that, which costs many clock steps, waits until `reseed_seconds` have passed since the
// last one; bytes left in a block are used up first without looking at the clock.
//
// Both routines leave nothing of the seed, the buffer or the output on the stack below the caller
// or in the vector registers.
#ifndef TZ_CRYPTO_RANDOM_RNG_H
#define TZ_CRYPTO_RANDOM_RNG_H

#include <cstdint>

#include "crypto/random/entropy.h"
#include "crypto/tzcrypto_export.h"

// The generator's record, owned by the caller. Before first use every byte must be zero (which
// also prepares `entropy`); then the owner sets `reseed_interval` and `reseed_seconds`, which the
// routines never change. It holds secrets: wipe it (crypto_wipe) before discarding it.
struct rng_state {
  uint32_t reseed_interval;  // an entropy byte is mixed in at counts that are multiples of it; 0: never
  uint32_t reseed_seconds;   // seconds from `last_reseed` before a new entropy block may be gathered
  entropy_state entropy;     // the embedded entropy generator's record
  uint8_t mix_buffer[32];    // bytes 0-15 take each digest; 0-7 are handed out; 16-31 only seeding changes
  uint32_t counter;          // 0 while not seeded; then 1 + the bytes handed out since the first
                             // seeding, modulo 2^32 (a reseeding leaves it where it is)
  int32_t last_reseed;       // clock seconds at the last seeding or entropy block gathered for mixing
};

// Seeds the generator; a running one may be seeded again, and its counter keeps its place.
// A given `seed` holds `length` bytes (the caller's part).
//  - `seed` given: the last min(`length`, 32) seed bytes go into mix_buffer reversed,
//    mix_buffer[p] = seed[length - 1 - p]; the other buffer bytes stay as they were.
//  - `seed` null: min(`length`, 32) entropy bytes fill mix_buffer from its start (the entropy
//    generator fills from the end backwards), then bytes 0-15 become the MD5 digest of all 32
//    buffer bytes.
//
// Then a zero counter becomes 1 and `last_reseed` is set to the clock seconds
// (entropy_clock() / 1000, truncated).
// When the entropy generator fails (crypto_error(CRYPTO_ERR_CLOCK), see entropy_fill) the record
// is left as it was but for its embedded entropy record: mix_buffer, counter and last_reseed do
// not change, so a generator not yet seeded stays unseeded. There is no result value; the
// caller sees a failure through crypto_error, or through a counter still at 0.
TZCRYPTO_API void rng_seed(rng_state* generator, const uint8_t* seed, uint32_t length);

// Fills output[0] to output[length-1], in this order (room for `length` bytes at `output` is the
// caller's part); seeds from 32 entropy bytes first when the
// counter is 0 (also for length 0). For each byte: counter += 1; at a counter that is a multiple
// of a non-zero `reseed_interval`, one entropy byte is XORed into mix_buffer[counter mod 8] when
// the embedded block still has bytes, or when the clock seconds have reached `last_reseed` +
// `reseed_seconds` (unsigned), which then gathers a new block and moves `last_reseed`; at
// counter mod 8 = 0 the buffer is re-hashed; the byte handed out is mix_buffer[counter mod 8].
// Returns 0 when every byte is filled. Returns -1 when the entropy generator failed (after
// crypto_error(CRYPTO_ERR_CLOCK)): all `length` output bytes are then zero, and the record keeps
// the bytes already produced as consumed but not the one being produced, so no output byte is
// ever handed out twice. A seeding that failed leaves the record unseeded.
TZCRYPTO_API int rng_bytes(rng_state* generator, uint8_t* output, uint32_t length);

#endif
