// The secrets of a key's worth of entropy, for the residue tests of the generator and of the keys
// drawn from it.
#ifndef TZ_TESTS_CRYPTO_RANDOM_ENTROPY_RESIDUE_H
#define TZ_TESTS_CRYPTO_RANDOM_ENTROPY_RESIDUE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crypto/random/entropy.h"
#include "crypto/random/md5.h"
#include "support/residue.h"
#include "support/seams.h"

namespace entropy_residue {

// The 24 bytes a fresh record gives on the jittery clock (seams::jittery_clock), which a run of 24
// bytes from a fresh record on a fresh jittery clock repeats. Drawn 8 bytes at a time, so that the
// secrets of each block can be seen: its pool, the MD5 digest of the pool, the block, and the
// block as the XOR of the digest's halves.
inline void draw(uint8_t output[24], residue::needles& secrets) {
  seams::ScriptedClock clock(seams::jittery_clock());
  entropy_state record{};
  for (int block = 2; block >= 0; --block) {
    ASSERT_EQ(0, entropy_fill(&record, output + 8 * block, 8));
    uint8_t digest[16];
    md5_digest(nullptr, record.pool, sizeof record.pool, digest);
    const std::string name = "bytes " + std::to_string(8 * block) + "-" + std::to_string(8 * block + 7);
    secrets.add(name, output + 8 * block, 8);
    secrets.add_xor_pair(name + " from the digest's halves", output + 8 * block);
    secrets.add(name + ": pool digest", digest, sizeof digest);
    secrets.add(name + ": pool", record.pool, sizeof record.pool);
  }
}

}  // namespace entropy_residue

#endif
