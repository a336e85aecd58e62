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

// Sixteen rounds, two per step, so the halves never trade places inside a pass.
inline void encrypt_pass(uint32_t& l, uint32_t& r, const uint32_t* k) {
  for (int n = 0; n < 32; n += 4) {
    l ^= round_f(r, k + n);
    r ^= round_f(l, k + n + 2);
  }
}

inline void decrypt_pass(uint32_t& l, uint32_t& r, const uint32_t* k) {
  for (int n = 28; n >= 0; n -= 4) {
    l ^= round_f(r, k + n + 2);
    r ^= round_f(l, k + n);
  }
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

// The pass count is a template argument so that single DES runs without the pass loop.
template <int PassCount>
inline void cipher_block(const Passes& passes, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  initial_permutation(l, r);
  for (int p = 0; p < PassCount; ++p) {
    if (p > 0) {
      uint32_t t = l;
      l = r;
      r = t;
    }
    if (passes.decrypt[p])
      decrypt_pass(l, r, passes.keys[p]);
    else
      encrypt_pass(l, r, passes.keys[p]);
  }
  final_permutation(l, r, left, right);
}

template <int PassCount>
void crypt_blocks(const Passes& passes, bool decrypting, uint8_t* iv, const uint8_t* input,
                  uint8_t* output, uint32_t length) {
  if (iv == nullptr) {
    for (uint32_t offset = 0; offset < length; offset += 8) {
      uint32_t left = load_be(input + offset);
      uint32_t right = load_be(input + offset + 4);
      cipher_block<PassCount>(passes, left, right);
      if (output != nullptr) {
        store_be(output + offset, left);
        store_be(output + offset + 4, right);
      }
    }
    return;
  }

  uint32_t chain_left = load_be(iv);
  uint32_t chain_right = load_be(iv + 4);
  for (uint32_t offset = 0; offset < length; offset += 8) {
    uint32_t left = load_be(input + offset);
    uint32_t right = load_be(input + offset + 4);
    if (decrypting) {
      // Read before writing: the output may be the input.
      uint32_t in_left = left, in_right = right;
      cipher_block<PassCount>(passes, left, right);
      left ^= chain_left;
      right ^= chain_right;
      chain_left = in_left;
      chain_right = in_right;
    } else {
      left ^= chain_left;
      right ^= chain_right;
      cipher_block<PassCount>(passes, left, right);
      chain_left = left;
      chain_right = right;
    }
    if (output != nullptr) {
      store_be(output + offset, left);
      store_be(output + offset + 4, right);
    }
  }
  store_be(iv, chain_left);
  store_be(iv + 4, chain_right);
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
