// The DES key schedule, regrouped for the block engine.
//
// Each 48-bit round key is stored as two words whose bytes hold the eight 6-bit S-box groups,
// G1 G3 G5 G7 in the first and G2 G4 G6 G8 in the second, each in the low six bits of its byte.
// The engine holds its halves rotated left by one bit, so the expansion E of a half lines up
// with these bytes after one rotation and a mask: no per-round rearranging is needed.
//
// Every round-key bit is fetched on its own through PC-1 and PC-2; the schedule is made once per
// key and is not on the hot path.
#include <cstddef>
#include <cstdlib>

#include "crypto/crypto.h"
#include "crypto/des/des.h"

static_assert(offsetof(des_schedule, subkeys) == 4, "the round keys follow the count word");

int des_key_bit(const uint8_t* key, int rotation, int position) {
  int p = position + rotation;
  int end = position < 28 ? 28 : 56;
  if (p >= end) p -= 28;
  int b = des_pc1[p];
  return (key[b / 8] >> (7 - b % 8)) & 1;
}

des_schedule* des3_schedule(const uint8_t* key, int key_count, des_schedule* schedule) {
  if (key_count < 1 || key_count > 3) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  // A record for fewer than three keys is shorter than the struct, so it is written through
  // plain word pointers and never as a whole.
  void* record = schedule;
  if (record == nullptr) {
    record = std::malloc(des_schedule_size(key_count));
    if (record == nullptr) {
      crypto_error(CRYPTO_ERR_NO_MEMORY);
      return nullptr;
    }
  }
  *static_cast<int32_t*>(record) = key_count;
  uint32_t* words = static_cast<uint32_t*>(record) + 1;

  for (int i = 0; i < key_count; ++i) {
    const uint8_t* k = key + 8 * i;
    for (int n = 0; n < 16; ++n) {
      int s = des_rotations[n];
      // A holds round-key bits 1-24 (G1-G4), B bits 25-48 (G5-G8), first bit most significant.
      uint32_t a = 0;
      uint32_t b = 0;
      for (int j = 0; j < 24; ++j) {
        a = (a << 1) | static_cast<uint32_t>(des_key_bit(k, s, des_pc2[j]));
        b = (b << 1) | static_cast<uint32_t>(des_key_bit(k, s, des_pc2[24 + j]));
      }
      uint32_t g1 = (a >> 18) & 0x3F, g2 = (a >> 12) & 0x3F, g3 = (a >> 6) & 0x3F, g4 = a & 0x3F;
      uint32_t g5 = (b >> 18) & 0x3F, g6 = (b >> 12) & 0x3F, g7 = (b >> 6) & 0x3F, g8 = b & 0x3F;
      words[DES_KEY_WORDS * i + 2 * n] = (g1 << 24) | (g3 << 16) | (g5 << 8) | g7;
      words[DES_KEY_WORDS * i + 2 * n + 1] = (g2 << 24) | (g4 << 16) | (g6 << 8) | g8;
    }
  }
  return static_cast<des_schedule*>(record);
}
