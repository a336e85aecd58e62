// The generated S-box networks against the standard's S-boxes, every box on all 64 inputs at
// once: bit x of a 64-bit word carries input x.
#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/des/des_engine_tables.h"
#include "crypto/des/des_standard.h"

namespace {

using Network = void (*)(const uint64_t&, const uint64_t&, const uint64_t&, const uint64_t&, const uint64_t&,
                         const uint64_t&, uint64_t&, uint64_t&, uint64_t&, uint64_t&);

TEST(DesEngine, SboxNetworksMatchTheStandardOnEveryInput) {
  using namespace des_engine;
  const Network networks[8] = {sbox1<uint64_t>, sbox2<uint64_t>, sbox3<uint64_t>, sbox4<uint64_t>,
                               sbox5<uint64_t>, sbox6<uint64_t>, sbox7<uint64_t>, sbox8<uint64_t>};
  uint64_t inputs[6] = {};
  for (int x = 0; x < 64; ++x)
    for (int k = 0; k < 6; ++k)
      if ((x >> (5 - k)) & 1) inputs[k] |= uint64_t{1} << x;
  for (int box = 0; box < 8; ++box) {
    // Outputs are added into what is there: start from all ones to see that too.
    uint64_t y[4] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    networks[box](inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5], y[0], y[1], y[2], y[3]);
    for (int x = 0; x < 64; ++x) {
      int value = des_standard::kSbox[box][((x >> 4) & 2) | (x & 1)][(x >> 1) & 15];
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ((~y[j] >> x) & 1, static_cast<uint64_t>((value >> (3 - j)) & 1))
            << "S" << box + 1 << " input " << x << " output bit " << j;
    }
  }
}

}  // namespace
