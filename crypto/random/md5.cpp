// MD5 (RFC 1321). The 64 steps are written out in full: with no loop and no table of step
// functions, every rotation amount and constant is an immediate and the compiler keeps the
// four chaining words in registers. Each block's words are copied into a stack work area, so
// `data` needs no alignment; only the final one or two blocks are built there with padding.
#include "crypto/random/md5.h"

#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/md_padding.h"
#include "crypto/random/random_internal.h"
#include "crypto/secret.h"

namespace {

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t load_le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void store_le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// F in a form with one fewer operation than the RFC's; the values are the same.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The message word and constant are added first: neither waits for the previous step.
#define MD5_STEP(f, a, b, c, d, k, s, t) a = b + rotl(a + (w[k] + (t)) + f(b, c, d), s)
// Round 2's G(b, c, d) = (b & d) | (c & ~d): the two terms share no bits, so their OR is their
// sum, and the term without b (the word computed last) joins the additions before b is ready.
#define MD5_STEP_G(a, b, c, d, k, s, t) a = b + rotl(a + (w[k] + (t)) + ((c) & ~(d)) + ((b) & (d)), s)

// Compresses the 16 little-endian words of one block into `h`.
inline void md5_compress(uint32_t h[4], const uint32_t w[16]) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];

  // Round 1
  MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
  MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
  MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db);
  MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
  MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
  MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
  MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613);
  MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501);
  MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8);
  MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
  MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
  MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
  MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122);
  MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193);
  MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e);
  MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821);

  // Round 2
  MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
  MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
  MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
  MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
  MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
  MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
  MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
  MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
  MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
  MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
  MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
  MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
  MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
  MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
  MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
  MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

  // Round 3
  MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
  MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681);
  MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
  MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
  MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
  MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
  MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
  MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
  MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
  MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
  MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
  MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05);
  MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
  MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
  MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
  MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

  // Round 4
  MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244);
  MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97);
  MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
  MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
  MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
  MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
  MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
  MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
  MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
  MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
  MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314);
  MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
  MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
  MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
  MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
  MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

#undef MD5_F
#undef MD5_STEP_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

inline void load_block(uint32_t w[16], const uint8_t* p) {
  for (int i = 0; i < 16; ++i) w[i] = load_le(p + 4 * i);
}

constexpr uint32_t kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

}  // namespace

md5_context* md5_init(md5_context* context) {
  if (context == nullptr) {
    context = static_cast<md5_context*>(std::malloc(sizeof(md5_context)));
    if (context == nullptr) return nullptr;
  }
  std::memcpy(context->state, kInitial, sizeof kInitial);
  context->byte_count = 0;
  return context;
}

void md5_digest(md5_context* context, const uint8_t* data, uint32_t length, uint8_t* output) {
  // The wipes below reach the named work areas; the chaining values the compiler spills do not.
  tz_scrubbed(random_internal::md5_stack, [&] { random_internal::md5_digest(context, data, length, output); });
}

void random_internal::md5_digest(md5_context* context, const uint8_t* data, uint32_t length, uint8_t* output) {
  if (context == nullptr && output == nullptr) return;
  uint32_t h[4];
  uint32_t count = 0;
  if (context != nullptr) {
    std::memcpy(h, context->state, sizeof h);
    count = context->byte_count;
  } else {
    std::memcpy(h, kInitial, sizeof h);
  }
  const uint32_t total = count + length;

  // One work area for every block; the input may be secret (the entropy pool), so it is wiped
  // once at the end rather than after every block.
  uint32_t w[16];
  uint32_t left = length;
  for (; left >= 64; left -= 64, data += 64) {
    load_block(w, data);
    md5_compress(h, w);
  }

  if (output == nullptr) {
    std::memcpy(context->state, h, sizeof h);
    context->byte_count = total & ~uint32_t{63};
  } else {
    uint8_t tail[128] = {};
    const uint32_t tail_length = md_pad_tail(tail, data, left, total, md_length_order::little_endian);
    for (uint32_t offset = 0; offset < tail_length; offset += 64) {
      load_block(w, tail + offset);
      md5_compress(h, w);
    }
    for (int i = 0; i < 4; ++i) store_le(output + 4 * i, h[i]);
    crypto_wipe(tail, sizeof tail);
  }
  crypto_wipe(w, sizeof w);
  crypto_wipe(h, sizeof h);
}
