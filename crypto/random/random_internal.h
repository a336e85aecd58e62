// The randomness family's routines without their stack scrubbing, for callers inside the family
// that scrub once for a whole call of their own (a generator hashes every eighth byte). Internal to
// the library.
#ifndef TZ_CRYPTO_RANDOM_RANDOM_INTERNAL_H
#define TZ_CRYPTO_RANDOM_RANDOM_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "crypto/random/entropy.h"
#include "crypto/random/md5.h"
#include "crypto/secret.h"

namespace random_internal {

// Stack that the scrubbed forms clear below their caller. Measured at -O2 on x86-64: MD5 some
// 450 bytes, the entropy generator with it some 700, the reseeding generator with both some 900.
constexpr std::size_t md5_stack = tz_stack_bytes(1024);
constexpr std::size_t generator_stack = tz_stack_bytes(2048);

// md5_digest, entropy_fill_tested and condense_pool, leaving their stack as they used it.
void md5_digest(md5_context* context, const uint8_t* data, uint32_t length, uint8_t* output);
int entropy_fill_tested(entropy_state* generator, uint8_t* output, uint32_t length, entropy_health* health);
void condense_pool(const uint8_t* data, uint32_t length, uint8_t* block);

}  // namespace random_internal

#endif
