// SHA-1 (FIPS 180-1).
//
// The compression builds the whole 80-word schedule first and then runs the 80 steps as
// straight-line code. The steps are a macro that takes the five working variables in rotated
// order, so no values move between registers: in each step only e and b are written
// (e += rotl(a,5) + f(b,c,d) + K + W[t]; b = rotl(b,30)), and the next step reads the roles
// shifted by one. Message words are assembled from single bytes, most significant first, so the
// input needs no alignment and the host's byte order does not matter.
//
// On x86 processors with the SHA instructions the blocks go to sha1_shaext.cpp instead, chosen
// once from the CPU's feature bits.
//
// The engine keeps no partial block between calls: an absorbing call compresses the whole
// blocks it is given and leaves the rest to the caller, and a finishing call pads the tail in a
// local work area. That area and the schedule hold message bytes, so both are wiped.
#include "crypto/sha1/sha1.h"

#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/md_padding.h"
#include "crypto/secret.h"
#include "crypto/sha1/sha1_internal.h"

namespace {

constexpr uint32_t initial_state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The four round functions: choose, parity, majority, parity. Choose and majority are in the
// forms with one operation fewer than the standard writes them, which give the same bits.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
#define SHA1_F4(b, c, d) ((b) ^ (c) ^ (d))

#define SHA1_STEP(f, k, a, b, c, d, e, t)        \
  do {                                           \
    e += rotl(a, 5) + f(b, c, d) + (k) + w[t];   \
    b = rotl(b, 30);                             \
  } while (0)

// Five steps bring the roles back to where they started.
#define SHA1_FIVE(f, k, t)                  \
  SHA1_STEP(f, k, a, b, c, d, e, (t));     \
  SHA1_STEP(f, k, e, a, b, c, d, (t) + 1); \
  SHA1_STEP(f, k, d, e, a, b, c, (t) + 2); \
  SHA1_STEP(f, k, c, d, e, a, b, (t) + 3); \
  SHA1_STEP(f, k, b, c, d, e, a, (t) + 4)

#define SHA1_SCHEDULE(t) w[t] = rotl(w[(t) - 3] ^ w[(t) - 8] ^ w[(t) - 14] ^ w[(t) - 16], 1)
#define SHA1_SCHEDULE4(t) \
  SHA1_SCHEDULE(t);       \
  SHA1_SCHEDULE((t) + 1); \
  SHA1_SCHEDULE((t) + 2); \
  SHA1_SCHEDULE((t) + 3)
#define SHA1_SCHEDULE16(t) \
  SHA1_SCHEDULE4(t);       \
  SHA1_SCHEDULE4((t) + 4); \
  SHA1_SCHEDULE4((t) + 8); \
  SHA1_SCHEDULE4((t) + 12)

}  // namespace

// The schedule is local rather than the caller's: with it out of reach of other code the
// compiler keeps more of it in registers while it interleaves the schedule with the steps (some
// 15% faster).
void sha1_internal::compress_portable(uint32_t h[5], const uint8_t* data, uint32_t blocks) {
  uint32_t w[80];
  uint32_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
  for (; blocks != 0; --blocks, data += 64) {
    w[0] = load_be32(data);
    w[1] = load_be32(data + 4);
    w[2] = load_be32(data + 8);
    w[3] = load_be32(data + 12);
    w[4] = load_be32(data + 16);
    w[5] = load_be32(data + 20);
    w[6] = load_be32(data + 24);
    w[7] = load_be32(data + 28);
    w[8] = load_be32(data + 32);
    w[9] = load_be32(data + 36);
    w[10] = load_be32(data + 40);
    w[11] = load_be32(data + 44);
    w[12] = load_be32(data + 48);
    w[13] = load_be32(data + 52);
    w[14] = load_be32(data + 56);
    w[15] = load_be32(data + 60);
    SHA1_SCHEDULE16(16);
    SHA1_SCHEDULE16(32);
    SHA1_SCHEDULE16(48);
    SHA1_SCHEDULE16(64);

    uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
    SHA1_FIVE(SHA1_F1, 0x5A827999u, 0);
    SHA1_FIVE(SHA1_F1, 0x5A827999u, 5);
    SHA1_FIVE(SHA1_F1, 0x5A827999u, 10);
    SHA1_FIVE(SHA1_F1, 0x5A827999u, 15);
    SHA1_FIVE(SHA1_F2, 0x6ED9EBA1u, 20);
    SHA1_FIVE(SHA1_F2, 0x6ED9EBA1u, 25);
    SHA1_FIVE(SHA1_F2, 0x6ED9EBA1u, 30);
    SHA1_FIVE(SHA1_F2, 0x6ED9EBA1u, 35);
    SHA1_FIVE(SHA1_F3, 0x8F1BBCDCu, 40);
    SHA1_FIVE(SHA1_F3, 0x8F1BBCDCu, 45);
    SHA1_FIVE(SHA1_F3, 0x8F1BBCDCu, 50);
    SHA1_FIVE(SHA1_F3, 0x8F1BBCDCu, 55);
    SHA1_FIVE(SHA1_F4, 0xCA62C1D6u, 60);
    SHA1_FIVE(SHA1_F4, 0xCA62C1D6u, 65);
    SHA1_FIVE(SHA1_F4, 0xCA62C1D6u, 70);
    SHA1_FIVE(SHA1_F4, 0xCA62C1D6u, 75);
    h0 += a;
    h1 += b;
    h2 += c;
    h3 += d;
    h4 += e;
  }
  h[0] = h0;
  h[1] = h1;
  h[2] = h2;
  h[3] = h3;
  h[4] = h4;
  crypto_wipe(w, sizeof(w));
}

namespace {

sha1_internal::compress_fn compress_for(sha1_internal::sha1_path path) {
  using sha1_internal::sha1_path;
  if (path != sha1_path::portable && sha1_internal::sha_extensions_available())
    return sha1_internal::compress_sha_extensions;
  return sha1_internal::compress_portable;
}

}  // namespace

sha1_context* sha1_init(sha1_context* context) {
  if (context == nullptr) {
    context = static_cast<sha1_context*>(std::malloc(sizeof(sha1_context)));
    if (context == nullptr) return nullptr;
  }
  std::memcpy(context->state, initial_state, sizeof(initial_state));
  context->byte_count = 0;
  return context;
}

void sha1_digest(sha1_context* context, const uint8_t* data, uint32_t length, uint8_t* output) {
  sha1_internal::digest(sha1_internal::sha1_path::automatic, context, data, length, output);
}

namespace {

// Measured at -O2 on x86-64: some 1000 bytes on the portable path, 300 on the SHA instructions';
// without optimisation some 4000.
constexpr std::size_t sha1_stack = tz_stack_bytes(2048);

void digest_unscrubbed(sha1_internal::sha1_path path, sha1_context* context, const uint8_t* data, uint32_t length,
                       uint8_t* output) {
  if (context == nullptr && output == nullptr) return;
  const sha1_internal::compress_fn compress = compress_for(path);

  uint32_t h[5];
  uint32_t count = 0;
  if (context != nullptr) {
    std::memcpy(h, context->state, sizeof(h));
    count = context->byte_count;
  } else {
    std::memcpy(h, initial_state, sizeof(h));
  }
  const uint32_t total = count + length;

  const uint32_t whole = length / 64;
  compress(h, data, whole);
  const uint32_t rest = length % 64;

  if (output == nullptr) {
    std::memcpy(context->state, h, sizeof(h));
    context->byte_count = total & ~63u;
    crypto_wipe(h, sizeof(h));
    return;
  }

  uint8_t tail[128] = {};
  const uint32_t tail_length = md_pad_tail(tail, data + 64 * whole, rest, total, md_length_order::big_endian);
  compress(h, tail, tail_length / 64);

  for (int i = 0; i < 5; ++i) store_be32(output + 4 * i, h[i]);
  crypto_wipe(tail, sizeof(tail));
  crypto_wipe(h, sizeof(h));
}

}  // namespace

// The wipes reach the named work areas; the working variables the compiler spills, and the state
// the SHA instructions keep in vector registers, take the scrub.
void sha1_internal::digest(sha1_path path, sha1_context* context, const uint8_t* data, uint32_t length,
                           uint8_t* output) {
  tz_scrubbed(sha1_stack, [&] { digest_unscrubbed(path, context, data, length, output); });
}
