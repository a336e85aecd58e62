// SHA-1 compression on x86's SHA instructions.
//
// One sha1rnds4 does four steps on A-D, taking E plus the four message words in one vector;
// sha1nexte derives the next four steps' E from the A of four steps before. The schedule runs
// four words at a time, twelve steps ahead of its use: sha1msg1 and an exclusive or combine the
// quads 16 and 8 words back, and sha1msg2 adds the quad 4 words back with the rotation.
// The state is held as A-D in one register (A in the top lane) and E in the top lane of another.
#include "crypto/sha1/sha1_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define TZ_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace sha1_internal {
namespace {

// Four steps: quad G of the message is in m[G % 4]; e alternates between e0 and e1 because
// each group's E comes from the A-D its predecessor started with.
template <int G>
TZ_SHA_TARGET inline __attribute__((always_inline)) void four_steps(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                   __m128i (&m)[4]) {
  __m128i& e = G % 2 == 0 ? e0 : e1;
  __m128i& next = G % 2 == 0 ? e1 : e0;
  if constexpr (G == 0) {
    e = _mm_add_epi32(e, m[0]);
  } else {
    e = _mm_sha1nexte_epu32(e, m[G % 4]);
  }
  next = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
  // Quad G + 1 is finished, G + 2 takes its middle term, G + 3 is begun.
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  if constexpr (G < 19) four_steps<G + 1>(abcd, e0, e1, m);
}

}  // namespace

TZ_SHA_TARGET void compress_sha_extensions(uint32_t h[5], const uint8_t* data, uint32_t blocks) {
  // Big-endian words, with the first word of each quad in the top lane.
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abcd_start = abcd;
    const __m128i e_start = e0;
    __m128i e1;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), order);
    four_steps<0>(abcd, e0, e1, m);
    // The last group ran on e1 and left the A-D it began with in e0.
    e0 = _mm_sha1nexte_epu32(e0, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool sha_extensions_available() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
  }();
  return available;
}

}  // namespace sha1_internal

#else

namespace sha1_internal {
bool sha_extensions_available() { return false; }
void compress_sha_extensions(uint32_t h[5], const uint8_t* data, uint32_t blocks) {
  compress_portable(h, data, blocks);
}
}  // namespace sha1_internal

#endif
