// The DES block engine: single DES and EDE triple DES, ECB and CBC, in constant flow.
//
// Independent blocks (ECB both ways, CBC decryption) are bit-sliced (des_bitslice.h), 64 blocks
// per 64-bit lane. A chain (CBC encryption) cannot be sliced, each block waiting for the one
// before; it and the blocks too few to fill a slice go one block at a time through a round
// function that looks nothing up by a secret either: each S-box output bit is a 64-bit truth
// table rotated by the S-box input, which brings the bit to its place in the output (a rotation
// by a secret count takes the same time for every count), or on AVX-512 byte and bit shuffles
// and affine transforms in registers (des_x86.cpp).
//
// The single-block halves are held rotated left by one bit between IP and IP^-1: the inputs of
// S2, S4, S6 and S8 are then the low six bits of the four bytes of a half, and those of S1, S3,
// S5 and S7 the same after a rotation right by four, in the byte lanes where the schedule keeps
// the round keys (des_schedule.cpp). IP and IP^-1 are five masked exchanges each, once per block.
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/des/des_bitslice.h"
#include "crypto/des/des_engine_tables.h"
#include "crypto/des/des_internal.h"
#include "crypto/secret.h"

namespace des_internal {
namespace {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }

inline uint32_t load_be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Swaps the bits of y selected by m with the bits of x selected by m << s.
inline void exchange(uint32_t& x, uint32_t& y, unsigned s, uint32_t m) {
  uint32_t t = ((x >> s) ^ y) & m;
  y ^= t;
  x ^= t << s;
}

// IP, then into working form.
inline void initial_permutation(uint32_t& l, uint32_t& r) {
  exchange(l, r, 4, 0x0F0F0F0F);
  exchange(l, r, 16, 0x0000FFFF);
  exchange(r, l, 2, 0x33333333);
  exchange(r, l, 8, 0x00FF00FF);
  r = rotl(r, 1);
  uint32_t t = (r ^ l) & 0xAAAAAAAA;
  r ^= t;
  l ^= t;
  l = rotl(l, 1);
}

// Out of working form, then IP^-1 of R16 L16; the output halves come back in a and c.
inline void final_permutation(uint32_t l, uint32_t r, uint32_t& a, uint32_t& c) {
  a = rotr(r, 1);
  uint32_t t = (a ^ l) & 0xAAAAAAAA;
  a ^= t;
  c = rotr(l ^ t, 1);
  exchange(c, a, 8, 0x00FF00FF);
  exchange(c, a, 2, 0x33333333);
  exchange(a, c, 16, 0x0000FFFF);
  exchange(a, c, 4, 0x0F0F0F0F);
}

// Output bit j of S-box Box for the input in the low six bits of x (the bits above are
// ignored), in its place in the round function's output.
template <int Box, int J>
TZ_DES_INLINE uint32_t sbox_bit(uint32_t x) {
  constexpr uint32_t place = uint32_t{1} << des_engine::kWorkingBit[Box][J];
  if constexpr (sizeof(void*) == 8) {
    constexpr uint64_t t = des_engine::kRotateTables[Box][J];
    unsigned n = x & 63;
    return static_cast<uint32_t>((t >> n) | (t << ((64 - n) & 63))) & place;
  } else {
    // 64-bit rotations cost a 32-bit processor several instructions: pick the half by bit 5.
    constexpr uint32_t low = des_engine::kRotateHalves[Box][J][0], high = des_engine::kRotateHalves[Box][J][1];
    return rotr(low ^ ((low ^ high) & (0 - ((x >> 5) & 1))), x & 31) & place;
  }
}

// The four output bits of S-box Box in their places.
template <int Box>
TZ_DES_INLINE uint32_t sbox_bits(uint32_t x) {
  return sbox_bit<Box, 0>(x) | sbox_bit<Box, 1>(x) | sbox_bit<Box, 2>(x) | sbox_bit<Box, 3>(x);
}

// The round function on a half in working form, with the round's two key words.
TZ_DES_INLINE uint32_t round_f(uint32_t x, const uint32_t* k) {
  uint32_t a = rotr(x, 4) ^ k[0];
  uint32_t b = x ^ k[1];
  return sbox_bits<0>(a >> 24) | sbox_bits<2>(a >> 16) | sbox_bits<4>(a >> 8) | sbox_bits<6>(a) |
         sbox_bits<1>(b >> 24) | sbox_bits<3>(b >> 16) | sbox_bits<5>(b >> 8) | sbox_bits<7>(b);
}

struct PathInfo {
  slice_fn slice;
  blocks_fn blocks;
  chain_fn chain;
  uint32_t width;  // blocks in a full slice
  // A tail of fewer independent blocks than this goes one group at a time: a partly filled slice
  // costs as much as a full one, and the key masks are made for it (the crossing measured with
  // des_bench's BM_DesTail).
  uint32_t slice_from;
};

PathInfo path_info(des_path path) {
  switch (path) {
    case des_path::avx512:
      return {slice_avx512, blocks_avx512, chain_avx512, 512, 48};
    case des_path::avx2:
      return {slice_avx2, blocks_portable, chain_portable, 256, 12};
    default:
      return {slice_portable, blocks_portable, chain_portable, 64, 12};
  }
}

// Independent blocks one group at a time: ECB, or CBC decryption when `chain` is given.
void independent_blocks(blocks_fn run, const Passes& passes, uint8_t* chain, const uint8_t* input, uint8_t* output,
                        uint32_t blocks) {
  constexpr int kGroup = 4;
  for (uint32_t at = 0; at < blocks;) {
    int count = blocks - at < kGroup ? static_cast<int>(blocks - at) : kGroup;
    uint32_t l[kGroup], r[kGroup], in[2 * kGroup];
    for (int i = 0; i < count; ++i) {
      l[i] = in[2 * i] = load_be(input + 8 * (at + i));
      r[i] = in[2 * i + 1] = load_be(input + 8 * (at + i) + 4);
      initial_permutation(l[i], r[i]);
    }
    run(passes, l, r, count);
    for (int i = 0; i < count; ++i) {
      uint32_t a, c;
      final_permutation(l[i], r[i], a, c);
      if (chain != nullptr) {
        a ^= load_be(chain);
        c ^= load_be(chain + 4);
        store_be(chain, in[2 * i]);
        store_be(chain + 4, in[2 * i + 1]);
      }
      if (output != nullptr) {
        store_be(output + 8 * (at + i), a);
        store_be(output + 8 * (at + i) + 4, c);
      }
    }
    at += static_cast<uint32_t>(count);
  }
}

// CBC encryption. IP is linear and IP of final_permutation(l, r) is (r, l), so the chaining value
// stays in working form and the plaintext joins it after its own IP: neither permutation lies on
// the path from one block to the next. Blocks go to the chain function a batch at a time.
void chain_blocks(chain_fn run, const Passes& passes, uint8_t* chain, const uint8_t* input, uint8_t* output,
                  uint32_t blocks) {
  uint32_t l = load_be(chain), r = load_be(chain + 4);
  initial_permutation(l, r);
  uint32_t in[2 * kChainBatch], out[2 * kChainBatch];
  for (uint32_t at = 0; at < blocks;) {
    int count = blocks - at < kChainBatch ? static_cast<int>(blocks - at) : kChainBatch;
    for (int i = 0; i < count; ++i) {
      in[2 * i] = load_be(input + 8 * (at + i));
      in[2 * i + 1] = load_be(input + 8 * (at + i) + 4);
      initial_permutation(in[2 * i], in[2 * i + 1]);
    }
    run(passes, &l, &r, in, out, count);
    if (output != nullptr)
      for (int i = 0; i < count; ++i) {
        uint32_t a, c;
        final_permutation(out[2 * i], out[2 * i + 1], a, c);
        store_be(output + 8 * (at + i), a);
        store_be(output + 8 * (at + i) + 4, c);
      }
    at += static_cast<uint32_t>(count);
  }
  uint32_t a, c;
  final_permutation(r, l, a, c);
  store_be(chain, a);
  store_be(chain + 4, c);
}

// The key masks live in a frame of their own, so that a call that does not slice keeps its stack
// small and its scrub short.
__attribute__((noinline)) void slice_with_masks(const PathInfo& info, const Passes& passes, uint8_t* chain,
                                                const uint8_t* input, uint8_t* output, uint32_t blocks) {
  uint64_t masks[3 * 768];
  expand_key_masks(passes, masks);
  info.slice(passes, masks, chain, input, output, blocks);
  crypto_wipe(masks, sizeof masks);
}

__attribute__((noinline)) void crypt_blocks(des_path path, const Passes& passes, bool decrypting, uint8_t* chain,
                                            const uint8_t* input, uint8_t* output, uint32_t blocks) {
  PathInfo info = path_info(path);
  if (chain != nullptr && !decrypting) {
    chain_blocks(info.chain, passes, chain, input, output, blocks);
    return;
  }
  // Full slices, and a partly filled one for a tail long enough.
  uint32_t tail = blocks % info.width;
  uint32_t sliced = tail >= info.slice_from ? blocks : blocks - tail;
  if (sliced > 0) slice_with_masks(info, passes, chain, input, output, sliced);
  independent_blocks(info.blocks, passes, chain, input + 8 * sliced, output == nullptr ? nullptr : output + 8 * sliced,
                     blocks - sliced);
}

}  // namespace

void expand_key_masks(const Passes& passes, uint64_t* masks) {
  for (int p = 0; p < passes.count; ++p)
    for (int n = 0; n < 16; ++n) {
      const uint32_t* k = passes.keys[p] + 2 * n;
      uint64_t words = k[0] | uint64_t{k[1]} << 32;
      for (int b = 0; b < 48; ++b) masks[768 * p + 48 * n + b] = 0 - ((words >> des_engine::kRoundKeyBit[b]) & 1);
    }
}

void chain_portable(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t x = *l ^ in[2 * i], y = *r ^ in[2 * i + 1];
    blocks_portable(passes, &x, &y, 1);
    out[2 * i] = x;
    out[2 * i + 1] = y;
    *l = y;
    *r = x;
  }
}

void blocks_portable(const Passes& passes, uint32_t* l, uint32_t* r, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t x = l[i], y = r[i];
    for (int p = 0; p < passes.count; ++p) {
      const uint32_t* k = passes.keys[p];
      if (p > 0) {
        uint32_t t = x;
        x = y;
        y = t;
      }
      if (passes.decrypt[p]) {
        for (int n = 28; n >= 0; n -= 4) {
          x ^= round_f(y, k + n + 2);
          y ^= round_f(x, k + n);
        }
      } else {
        for (int n = 0; n < 32; n += 4) {
          x ^= round_f(y, k + n);
          y ^= round_f(x, k + n + 2);
        }
      }
    }
    l[i] = x;
    r[i] = y;
  }
}

void slice_portable(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                    uint8_t* output, uint32_t blocks) {
  slice_run<uint64_t>(passes, key_masks, chain, input, output, blocks);
}

void crypt(des_path path, int direction, const des_schedule* schedule, uint8_t* iv, const uint8_t* input,
           uint8_t* output, uint32_t length) {
  int key_count = schedule->key_count;
  if (key_count < 1 || key_count > 3 || length % 8 != 0) {
    crypto_error(CRYPTO_ERR_BAD_INPUT);
    return;
  }
  bool decrypting = direction != 0;

  // Pass p uses key p mod n encrypting, (2 - p) mod n decrypting; directions alternate (EDE).
  Passes passes;
  passes.count = key_count == 1 ? 1 : 3;
  for (int p = 0; p < passes.count; ++p) {
    int key = (decrypting ? 2 - p : p) % key_count;
    passes.keys[p] = schedule->subkeys + DES_KEY_WORDS * key;
    passes.decrypt[p] = decrypting != (p % 2 == 1);
  }

  des_path resolved = resolve(path);
  uint32_t blocks = length / 8;
  // The frames below hold the key masks and a slice's blocks, 32 bytes a block in four arrays,
  // when they slice, and what the compiler spills.
  PathInfo info = path_info(resolved);
  size_t scrub = blocks >= info.slice_from ? 3 * 768 * 8 + 32 * info.width + 8192 : 2048;
  tz_scrubbed(scrub, [&] { crypt_blocks(resolved, passes, decrypting, iv, input, output, blocks); });
}

}  // namespace des_internal

void des_crypt(int direction, const des_schedule* schedule, uint8_t* iv, const uint8_t* input, uint8_t* output,
               uint32_t length) {
  des_internal::crypt(des_internal::des_path::automatic, direction, schedule, iv, input, output, length);
}
