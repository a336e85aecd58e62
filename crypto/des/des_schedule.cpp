// The DES key schedule, regrouped for the block engine.
//
// Each 48-bit round key is stored as two words whose bytes hold the eight 6-bit S-box groups,
// G1 G3 G5 G7 in the first and G2 G4 G6 G8 in the second, each in the low six bits of its byte.
// The engine holds its halves rotated left by one bit, so the expansion E of a half lines up
// with these bytes after one rotation and a mask: no per-round rearranging is needed.
//
// Every round-key bit is a fixed bit of the key (PC-1, the rotations, PC-2), so a round's two
// words are a fixed gather of the key's 64 bits. Portably the gather runs as masks of key bits
// that one rotation puts in place (des_engine_tables.h); on AVX-512 one bit shuffle does a round.
// Either way no key bit chooses a branch or an address.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/des/des_engine_tables.h"
#include "crypto/des/des_internal.h"
#include "crypto/secret.h"

static_assert(offsetof(des_schedule, subkeys) == 4, "the round keys follow the count word");

int des_key_bit(const uint8_t* key, int rotation, int position) {
  int p = position + rotation;
  int end = position < 28 ? 28 : 56;
  if (p >= end) p -= 28;
  int b = des_pc1[p];
  return (key[b / 8] >> (7 - b % 8)) & 1;
}

void des_internal::schedule_portable(const uint8_t* key, uint32_t* words) {
  uint64_t k = 0;
  for (int i = 7; i >= 0; --i) k = k << 8 | key[i];
  for (int n = 0; n < 16; ++n) {
    uint64_t round = 0;
    for (const des_engine::ScheduleGroup* g = des_engine::kScheduleGroup[n]; g->mask != 0; ++g) {
      uint64_t bits = k & g->mask;
      round |= (bits << g->rotation) | (bits >> ((64 - g->rotation) & 63));
    }
    words[2 * n] = static_cast<uint32_t>(round);
    words[2 * n + 1] = static_cast<uint32_t>(round >> 32);
  }
}

des_schedule* des_internal::schedule(des_path path, const uint8_t* key, int key_count, des_schedule* record) {
  if (key_count < 1 || key_count > 3) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return nullptr;
  }
  // A record for fewer than three keys is shorter than the struct, so it is written through
  // plain word pointers and never as a whole.
  void* memory = record;
  if (memory == nullptr) {
    memory = std::malloc(des_schedule_size(key_count));
    if (memory == nullptr) {
      crypto_error(CRYPTO_ERR_NO_MEMORY);
      return nullptr;
    }
  }
  *static_cast<int32_t*>(memory) = key_count;
  uint32_t* words = static_cast<uint32_t*>(memory) + 1;
  auto expand = resolve(path) == des_path::avx512 ? schedule_avx512 : schedule_portable;
  tz_scrubbed(1024, [&] {
    for (int i = 0; i < key_count; ++i) expand(key + 8 * i, words + DES_KEY_WORDS * i);
  });
  return static_cast<des_schedule*>(memory);
}

des_schedule* des3_schedule(const uint8_t* key, int key_count, des_schedule* schedule) {
  return des_internal::schedule(des_internal::des_path::automatic, key, key_count, schedule);
}
