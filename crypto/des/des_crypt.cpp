// The DES block engine: single DES and EDE triple DES, ECB and CBC.
//
// The halves are held rotated left by one bit between IP and IP^-1. In that form the expansion
// E needs no table: the inputs of S2, S4, S6 and S8 are the low six bits of the four bytes of
// the half, and those of S1, S3, S5 and S7 the same after a rotation right by four. The round
// keys are stored in those byte lanes (des_schedule.cpp), and each des_sp entry applies P and
// the one-bit rotation to an S-box output, so a round is one rotation, two exclusive ors, two
// masks and eight lookups.
//
// IP and IP^-1 are done with five masked exchanges each, once per block: in triple DES the
// final permutation of one pass and the initial permutation of the next cancel.
//
// One block's rounds form a single chain of dependent lookups, so ECB and CBC decryption
// interleave a group of blocks round by round; CBC encryption cannot, each block waiting for
// the one before. Blocks left over after the last full group go one at a time.
#include "crypto/crypto.h"
#include "crypto/des/des.h"

namespace {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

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

// The round function on a half in working form, with the round's two key words.
inline uint32_t round_f(uint32_t x, const uint32_t* k) {
  uint32_t a = (rotr(x, 4) ^ k[0]) & 0x3F3F3F3F;
  uint32_t b = (x ^ k[1]) & 0x3F3F3F3F;
  return des_sp[0][a >> 24] | des_sp[2][(a >> 16) & 0xFF] | des_sp[4][(a >> 8) & 0xFF] |
         des_sp[6][a & 0xFF] | des_sp[1][b >> 24] | des_sp[3][(b >> 16) & 0xFF] |
         des_sp[5][(b >> 8) & 0xFF] | des_sp[7][b & 0xFF];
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

struct Passes {
  int count;
  const uint32_t* keys[3];
  bool decrypt[3];
};

// All passes over Width independent blocks in working form, each round applied to every block
// before the next round, so that one block's lookups fill the latency of another's. The pass
// count is a template argument so that single DES runs without the pass loop.
template <int PassCount, int Width>
inline void run_passes(const Passes& passes, uint32_t (&l)[Width], uint32_t (&r)[Width]) {
  for (int p = 0; p < PassCount; ++p) {
    const uint32_t* k = passes.keys[p];
    if (p > 0) {
      for (int w = 0; w < Width; ++w) {
        uint32_t t = l[w];
        l[w] = r[w];
        r[w] = t;
      }
    }
    // Two rounds a step, so the halves never trade places inside a pass.
    if (passes.decrypt[p]) {
      for (int n = 28; n >= 0; n -= 4) {
        for (int w = 0; w < Width; ++w) l[w] ^= round_f(r[w], k + n + 2);
        for (int w = 0; w < Width; ++w) r[w] ^= round_f(l[w], k + n);
      }
    } else {
      for (int n = 0; n < 32; n += 4) {
        for (int w = 0; w < Width; ++w) l[w] ^= round_f(r[w], k + n);
        for (int w = 0; w < Width; ++w) r[w] ^= round_f(l[w], k + n + 2);
      }
    }
  }
}

// Width blocks from `offset`, in ECB, or in CBC decryption when `chain` is not null. All the
// group's input is read before any output is written: the output may be the input.
template <int PassCount, int Width>
inline void crypt_group(const Passes& passes, uint32_t* chain, const uint8_t* input, uint8_t* output,
                        uint32_t offset) {
  uint32_t l[Width], r[Width], in_left[Width], in_right[Width];
  for (int w = 0; w < Width; ++w) {
    l[w] = in_left[w] = load_be(input + offset + 8 * w);
    r[w] = in_right[w] = load_be(input + offset + 8 * w + 4);
    initial_permutation(l[w], r[w]);
  }
  run_passes<PassCount, Width>(passes, l, r);
  uint32_t left[Width], right[Width];
  for (int w = 0; w < Width; ++w) final_permutation(l[w], r[w], left[w], right[w]);
  if (chain != nullptr) {
    left[0] ^= chain[0];
    right[0] ^= chain[1];
    for (int w = 1; w < Width; ++w) {
      left[w] ^= in_left[w - 1];
      right[w] ^= in_right[w - 1];
    }
    chain[0] = in_left[Width - 1];
    chain[1] = in_right[Width - 1];
  }
  if (output != nullptr) {
    for (int w = 0; w < Width; ++w) {
      store_be(output + offset + 8 * w, left[w]);
      store_be(output + offset + 8 * w + 4, right[w]);
    }
  }
}

// Measured on x86-64: four blocks run about 2.4 times as fast as one; five and six gain
// nothing more, and eight run out of registers.
constexpr int kGroupWidth = 4;

template <int PassCount>
void crypt_blocks(const Passes& passes, bool decrypting, uint8_t* iv, const uint8_t* input,
                  uint8_t* output, uint32_t length) {
  uint32_t chain[2] = {0, 0};
  if (iv != nullptr) {
    chain[0] = load_be(iv);
    chain[1] = load_be(iv + 4);
  }

  if (iv == nullptr || decrypting) {
    uint32_t* cbc = iv != nullptr ? chain : nullptr;
    uint32_t offset = 0;
    for (; length - offset >= 8 * kGroupWidth; offset += 8 * kGroupWidth)
      crypt_group<PassCount, kGroupWidth>(passes, cbc, input, output, offset);
    for (; offset < length; offset += 8) crypt_group<PassCount, 1>(passes, cbc, input, output, offset);
  } else if (length > 0) {
    // Each block needs the one before. IP is linear and IP of final_permutation(l, r) is
    // (r, l), so the chaining value stays in working form and the plaintext joins it after
    // its own IP: neither permutation lies on the path from one block to the next.
    uint32_t l[1] = {chain[0]}, r[1] = {chain[1]};
    initial_permutation(l[0], r[0]);
    for (uint32_t offset = 0; offset < length; offset += 8) {
      uint32_t in_left = load_be(input + offset), in_right = load_be(input + offset + 4);
      initial_permutation(in_left, in_right);
      l[0] ^= in_left;
      r[0] ^= in_right;
      run_passes<PassCount, 1>(passes, l, r);
      if (output != nullptr) {
        uint32_t out_left, out_right;
        final_permutation(l[0], r[0], out_left, out_right);
        store_be(output + offset, out_left);
        store_be(output + offset + 4, out_right);
      }
      uint32_t t = l[0];
      l[0] = r[0];
      r[0] = t;
    }
    final_permutation(r[0], l[0], chain[0], chain[1]);
  }
  if (iv != nullptr) {
    store_be(iv, chain[0]);
    store_be(iv + 4, chain[1]);
  }
}

}  // namespace

void des_crypt(int direction, const des_schedule* schedule, uint8_t* iv, const uint8_t* input,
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

  if (passes.count == 1)
    crypt_blocks<1>(passes, decrypting, iv, input, output, length);
  else
    crypt_blocks<3>(passes, decrypting, iv, input, output, length);
}
