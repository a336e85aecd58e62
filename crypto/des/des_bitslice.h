// The bit-sliced DES engine over any word type W whose bitwise operators and shifts act on
// 64-bit lanes: uint64_t, or a compiler vector of several. Internal to the library.
//
// A slice is 64 blocks per lane. After a transposition word q holds bit q of every block, so
// IP, E, P and IP^-1 are only renamings of words, each S-box is a network of logic operations
// (des_engine_tables.h) evaluated for all blocks at once, and a round-key bit is a word of all
// ones or all zeros combined by exclusive or. Nothing is looked up by a secret and nothing
// branches on one.
#ifndef TZ_CRYPTO_DES_DES_BITSLICE_H
#define TZ_CRYPTO_DES_DES_BITSLICE_H

#include <cstdint>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des/des_engine_tables.h"
#include "crypto/des/des_internal.h"

namespace des_internal {

template <typename W>
struct Slice {
  static constexpr uint32_t lanes = sizeof(W) / 8;
  static constexpr uint32_t blocks = 64 * lanes;
  uint64_t input[blocks];   // the blocks as read, zeros past the last
  uint64_t output[blocks];
  W words[64];              // transposed: word q holds bit q of each block's little-endian word
  W state[64];              // L then R
};

// Transposes the 64 x 64 bit matrix in each lane: bit c of word k trades places with bit k of word c.
template <typename W>
TZ_DES_INLINE void transpose(W (&a)[64]) {
  W m = W{} + uint64_t{0x00000000FFFFFFFF};
  for (int j = 32; j != 0; j >>= 1, m = m ^ (m << j)) {
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      W t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] = a[k] ^ (t << j);
      a[k | j] = a[k | j] ^ t;
    }
  }
}

// One round: out ^= P(S(E(in) ^ key)), with the round's 48 key masks.
template <typename W>
TZ_DES_INLINE void feistel(W* out, const W* in, const uint64_t* key) {
  using namespace des_engine;
#define TZ_DES_SBOX(n)                                                                                  \
  sbox##n<W>(in[kSliceE[6 * (n - 1)]] ^ key[6 * (n - 1)], in[kSliceE[6 * (n - 1) + 1]] ^ key[6 * (n - 1) + 1], \
             in[kSliceE[6 * (n - 1) + 2]] ^ key[6 * (n - 1) + 2], in[kSliceE[6 * (n - 1) + 3]] ^ key[6 * (n - 1) + 3], \
             in[kSliceE[6 * (n - 1) + 4]] ^ key[6 * (n - 1) + 4], in[kSliceE[6 * (n - 1) + 5]] ^ key[6 * (n - 1) + 5], \
             out[kSliceP[4 * (n - 1)]], out[kSliceP[4 * (n - 1) + 1]], out[kSliceP[4 * (n - 1) + 2]],            \
             out[kSliceP[4 * (n - 1) + 3]])
  TZ_DES_SBOX(1);
  TZ_DES_SBOX(2);
  TZ_DES_SBOX(3);
  TZ_DES_SBOX(4);
  TZ_DES_SBOX(5);
  TZ_DES_SBOX(6);
  TZ_DES_SBOX(7);
  TZ_DES_SBOX(8);
#undef TZ_DES_SBOX
}

// Up to one slice of blocks, all passes: ECB, or CBC decryption when `chain` (the previous
// ciphertext block, updated) is given. Reads all its input before it writes any output.
template <typename W>
TZ_DES_INLINE void slice_blocks(Slice<W>& s, const Passes& passes, const uint64_t* key_masks, uint8_t* chain,
                                const uint8_t* input, uint8_t* output, uint32_t blocks) {
  constexpr uint32_t lanes = Slice<W>::lanes;
  std::memcpy(s.input, input, 8 * blocks);
  std::memset(s.input + blocks, 0, 8 * (Slice<W>::blocks - blocks));
  for (int j = 0; j < 64; ++j) std::memcpy(&s.words[j], s.input + lanes * j, sizeof(W));
  transpose(s.words);
  for (int k = 0; k < 64; ++k) s.state[k] = s.words[des_engine::kSliceIp[k]];

  W* l = s.state;
  W* r = s.state + 32;
  for (int p = 0; p < passes.count; ++p) {
    const uint64_t* key = key_masks + 768 * p;
    if (p > 0) {
      W* t = l;
      l = r;
      r = t;
    }
    // Two rounds a step, so the halves never trade places inside a pass.
    if (passes.decrypt[p]) {
      for (int n = 14; n >= 0; n -= 2) {
        feistel(l, r, key + 48 * (n + 1));
        feistel(r, l, key + 48 * n);
      }
    } else {
      for (int n = 0; n < 16; n += 2) {
        feistel(l, r, key + 48 * n);
        feistel(r, l, key + 48 * (n + 1));
      }
    }
  }

  for (int q = 0; q < 64; ++q) {
    int k = des_engine::kSliceFp[q];
    s.words[q] = k < 32 ? r[k] : l[k - 32];
  }
  transpose(s.words);
  for (int j = 0; j < 64; ++j) std::memcpy(s.output + lanes * j, &s.words[j], sizeof(W));
  if (chain != nullptr) {
    uint64_t previous;
    std::memcpy(&previous, chain, 8);
    s.output[0] ^= previous;
    for (uint32_t i = 1; i < blocks; ++i) s.output[i] ^= s.input[i - 1];
    std::memcpy(chain, s.input + blocks - 1, 8);
  }
  if (output != nullptr) std::memcpy(output, s.output, 8 * blocks);
}

// All `blocks` blocks, a slice at a time, the last one partly filled.
template <typename W>
TZ_DES_INLINE void slice_run(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                             uint8_t* output, uint32_t blocks) {
  Slice<W> s;
  for (uint32_t done = 0; done < blocks;) {
    uint32_t n = blocks - done < Slice<W>::blocks ? blocks - done : Slice<W>::blocks;
    slice_blocks(s, passes, key_masks, chain, input + 8 * done, output == nullptr ? nullptr : output + 8 * done, n);
    done += n;
  }
  crypto_wipe(&s, sizeof s);
}

}  // namespace des_internal

#endif
