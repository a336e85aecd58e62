// The DES engine's paths, for the tests and benchmarks that run each one. Internal to the library.
#ifndef TZ_CRYPTO_DES_DES_INTERNAL_H
#define TZ_CRYPTO_DES_DES_INTERNAL_H

#include <cstdint>

#include "crypto/des/des.h"

namespace des_internal {

enum class des_path {
  automatic,  // the widest path this processor has
  portable,   // plain C++ on 64-bit words, on every processor
  avx2,       // bit-sliced on 256-bit vectors; single blocks as portable
  avx512,     // bit-sliced on 512-bit vectors; single blocks and the schedule by byte and bit shuffles
};

// Whether this processor (and its operating system) has what each path needs: AVX2 for avx2;
// AVX-512 F, BW, VL, VBMI, BITALG and GFNI for avx512. Read once from the CPU's feature bits.
bool avx2_available();
bool avx512_available();

// The path that runs for `path`: automatic becomes the widest available, and a path the
// processor lacks falls back to the next narrower one.
des_path resolve(des_path path);

// des_crypt and des3_schedule with the path chosen by the caller; the public routines use
// des_path::automatic.
void crypt(des_path path, int direction, const des_schedule* schedule, uint8_t* iv, const uint8_t* input,
           uint8_t* output, uint32_t length);
des_schedule* schedule(des_path path, const uint8_t* key, int key_count, des_schedule* record);

// The passes of one call: the key table of each and whether it deciphers.
struct Passes {
  int count;  // 1 or 3
  const uint32_t* keys[3];
  bool decrypt[3];
};

// All passes over `count` blocks (1 to 4) in working form, l and r rotated left by one after IP.
using blocks_fn = void (*)(const Passes& passes, uint32_t* l, uint32_t* r, int count);
void blocks_portable(const Passes& passes, uint32_t* l, uint32_t* r, int count);
void blocks_avx512(const Passes& passes, uint32_t* l, uint32_t* r, int count);

// CBC encryption of `count` blocks (1 to kChainBatch) in working form: the chaining value (l, r)
// joins in[2i], in[2i + 1] (a plaintext after IP), all passes run, and the result goes to
// out[2i], out[2i + 1]; (l, r) ends as the chaining value for the next block, IP of the last
// result.
constexpr int kChainBatch = 16;
using chain_fn = void (*)(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out,
                          int count);
void chain_portable(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out, int count);
void chain_avx512(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out, int count);

// Bit-sliced: ECB, or CBC decryption when `chain` (8 bytes, updated) is given. `key_masks`
// holds 768 words per pass: for each round, its 48 key bits as all-ones or zero.
using slice_fn = void (*)(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                          uint8_t* output, uint32_t blocks);
// The key masks of the passes' round keys: 768 words per pass.
void expand_key_masks(const Passes& passes, uint64_t* masks);
void slice_portable(const Passes&, const uint64_t*, uint8_t*, const uint8_t*, uint8_t*, uint32_t);
void slice_avx2(const Passes&, const uint64_t*, uint8_t*, const uint8_t*, uint8_t*, uint32_t);
void slice_avx512(const Passes&, const uint64_t*, uint8_t*, const uint8_t*, uint8_t*, uint32_t);

// One key's 32 round-key words from its 8 bytes.
void schedule_portable(const uint8_t* key, uint32_t* words);
void schedule_avx512(const uint8_t* key, uint32_t* words);

}  // namespace des_internal

#endif
