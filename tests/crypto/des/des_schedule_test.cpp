// Properties of the key schedule record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "support/seams.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::hex;
using test_data::unhex;

// Each word becomes eight hex digits and a space, so the 10-byte buffer just fits them with the
// terminating null. Comparing strings makes a failed check print the words themselves.
std::string words_hex(const uint32_t* w, size_t n) {
  std::string s;
  char buf[10];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%08x ", w[i]);
    s += buf;
  }
  return s;
}

// Round keys 1 and 16 of the widely worked example key 133457799BBCDFF1, as 6-bit groups
// G1..G8: 6 48 11 47 63 7 1 50 and 50 51 54 11 3 33 31 53.
TEST(DesSchedule, RegroupsRoundKeysIntoByteLanes) {
  Bytes key = unhex("133457799bbcdff1");
  des_schedule s;
  ASSERT_EQ(des3_schedule(key.data(), 1, &s), &s);
  EXPECT_EQ(s.key_count, 1);
  // The first word of a round takes the odd groups and the second the even ones, G1 or G2 in the
  // top byte: 6, 11, 63, 1 give 060b3f01 and 48, 47, 7, 50 give 302f0732.
  EXPECT_EQ(words_hex(s.subkeys, 2), "060b3f01 302f0732 ");
  // Two words a round put round 16 at word 2 * 15 = 30.
  EXPECT_EQ(words_hex(s.subkeys + 30, 2), "3236031f 330b2135 ");
}

TEST(DesSchedule, IgnoresParityBits) {
  std::mt19937_64 rng(1);
  for (int trial = 0; trial < 20; ++trial) {
    Bytes key = test_data::random_bytes(rng, 24), flipped = key;
    // The lowest bit of each key byte is its parity bit, which the key schedule leaves out.
    for (auto& b : flipped) b ^= 1;
    des_schedule a, b;
    des3_schedule(key.data(), 3, &a);
    des3_schedule(flipped.data(), 3, &b);
    EXPECT_EQ(words_hex(a.subkeys, 96), words_hex(b.subkeys, 96)) << "key " << hex(key);
  }
}

TEST(DesSchedule, EveryByteBelow64) {
  std::mt19937_64 rng(2);
  uint32_t seen = 0;
  for (int trial = 0; trial < 50; ++trial) {
    Bytes key = test_data::random_bytes(rng, 24);
    des_schedule s;
    des3_schedule(key.data(), 3, &s);
    for (uint32_t w : s.subkeys) {
      // A byte lane holds one 6-bit group, so its top two bits must be clear.
      EXPECT_EQ(w & 0xC0C0C0C0u, 0u) << "key " << hex(key) << " word " << std::hex << w;
      seen |= w;
    }
  }
  EXPECT_EQ(seen, 0x3F3F3F3Fu) << "every round-key bit position should be used";
}

// Key i's table in a multi-key record is the single-key table of key i; nothing past the
// record's end is written.
TEST(DesSchedule, LaysOutOneTablePerKey) {
  Bytes key = unhex("0123456789abcdeffedcba987654321089abcdef01234567");
  des_schedule single[3];
  for (int i = 0; i < 3; ++i) des3_schedule(key.data() + 8 * i, 1, &single[i]);
  for (int count = 1; count <= 3; ++count) {
    des_schedule s;
    // 0xEE has its top two bits set, which no round-key byte has, so an untouched word can't pass
    // for a written one.
    std::memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(des3_schedule(key.data(), count, &s), &s);
    EXPECT_EQ(s.key_count, count);
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(words_hex(s.subkeys + 32 * i, 32), words_hex(single[i].subkeys, 32))
          << "count " << count << " key " << i;
    for (int w = 32 * count; w < 96; ++w)
      EXPECT_EQ(s.subkeys[w], 0xEEEEEEEEu) << "count " << count << " word " << w;

    // With no record passed in, the routine allocates one, which the caller must free.
    des_schedule* fresh = des3_schedule(key.data(), count, nullptr);
    ASSERT_NE(fresh, nullptr);
    // The count takes 4 bytes and each key 32 words, or 128 bytes: 260 bytes for two keys.
    // Comparing and wiping stop there, at the part the count covers.
    EXPECT_EQ(std::memcmp(fresh, &s, 4 + 128 * count), 0) << "count " << count;
    crypto_wipe(fresh, 4 + 128 * count);
    std::free(fresh);
  }
}

TEST(DesSchedule, RejectsKeyCountOutsideOneToThree) {
  // Four keys' worth of bytes.
  Bytes key(32, 0x5A);
  for (int count : {0, 4, -1, 100}) {
    des_schedule s;
    std::memset(&s, 0xEE, sizeof s);
    seams::clear_errors();
    EXPECT_EQ(des3_schedule(key.data(), count, &s), nullptr) << "count " << count;
    EXPECT_EQ(des3_schedule(key.data(), count, nullptr), nullptr) << "count " << count;
    // One error for each of the two refused calls.
    EXPECT_EQ(seams::errors(), (std::vector<int>{CRYPTO_ERR_BAD_INPUT, CRYPTO_ERR_BAD_INPUT}));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
    // A refused call must leave the caller's record as it was, byte for byte.
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(bytes[i], 0xEE) << "count " << count << " byte " << i;
  }
}

// A full turn of C and D brings every bit back; position 27 + 1 wraps to the start of C and
// position 55 + 1 to the start of D.
TEST(DesSchedule, KeyBitWrapsWithinEachHalf) {
  std::mt19937_64 rng(3);
  Bytes key = test_data::random_bytes(rng, 8);
  for (int position = 0; position < 56; ++position)
    EXPECT_EQ(des_key_bit(key.data(), 28, position), des_key_bit(key.data(), 0, position)) << position;
  EXPECT_EQ(des_key_bit(key.data(), 1, 27), des_key_bit(key.data(), 0, 0));
  EXPECT_EQ(des_key_bit(key.data(), 1, 55), des_key_bit(key.data(), 0, 28));
  // The entries are running totals, not single shifts: the sixteen shifts add up to 28, one full
  // turn.
  EXPECT_EQ(des_rotations[15], 28);
}

}  // namespace
