// The DES paths on x86's vector instructions, chosen once from the CPU's feature bits.
//
// avx2 and avx512 run the bit-sliced engine on 256- and 512-bit vectors; on AVX-512 the
// compiler folds the networks' chains of logic operations into three-input vpternlog.
//
// avx512 also runs single blocks from registers: the eight S-boxes, packed two to a byte, are
// four 64-byte tables held in registers, so two vpermi2b look up all eight inputs of a round at
// once, and one vpshufbitqmb gathers the output bits through P and E into a mask register: the
// halves are held expanded, as the S-box inputs they give, so the next round's index is the
// half and the round key joined by one exclusive or. The key schedule is a gather of the key's
// bits, a vpshufbitqmb per round.
#include "crypto/des/des_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "crypto/des/des_bitslice.h"
#include "crypto/des/des_engine_tables.h"
#include "crypto/x86_state.h"

#define TZ_AVX2 __attribute__((target("avx2"), flatten))
#define TZ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512bitalg")))

namespace des_internal {
namespace {

typedef uint64_t v4u64 __attribute__((vector_size(32)));
typedef uint64_t v8u64 __attribute__((vector_size(64)));

// Bits 6 of the bytes that pick the second table of a vpermi2b pair.
constexpr uint64_t kSecondTable = 0x4040000040400000;

// A half in working form as the index word's layout: the inputs of S7, S5, S3 and S1 (before
// the key) in the low bytes, those of S8, S6, S4 and S2 in the high ones.
inline uint64_t expand(uint32_t x) {
  uint64_t twice = x * uint64_t{0x100000001};
  return (((twice >> 4) | (twice << 60)) & 0x000000003F3F3F3F) | (twice & 0x3F3F3F3F00000000);
}

// The half back from the index word's layout: bits 6 and 7 of each byte only in the low half.
inline uint32_t contract(uint64_t e) {
  uint32_t low = static_cast<uint32_t>(e);
  return static_cast<uint32_t>(e >> 32) | (((low << 4) | (low >> 28)) & 0xC0C0C0C0);
}

// E(P(S(index))): the round function's output in the index word's layout.
TZ_AVX512 inline __attribute__((always_inline)) uint64_t round_avx512(uint64_t index, __m512i t0, __m512i t1,
                                                                     __m512i t2, __m512i t3, __m512i gather) {
  __m512i v = _mm512_set1_epi64(static_cast<long long>(index));
  __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
  __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
  __m512i looked_up = _mm512_mask_blend_epi8(0xF0F0F0F0F0F0F0F0, low, high);
  return static_cast<uint64_t>(_mm512_mask_bitshuffle_epi64_mask(0x3F3F3F3F3F3F3F3F, looked_up, gather));
}

template <int G>
TZ_AVX512 void group_avx512(const Passes& passes, uint32_t* l, uint32_t* r) {
  const __m512i t0 = _mm512_loadu_si512(des_engine::kPairTables[0]);
  const __m512i t1 = _mm512_loadu_si512(des_engine::kPairTables[1]);
  const __m512i t2 = _mm512_loadu_si512(des_engine::kPairTables[2]);
  const __m512i t3 = _mm512_loadu_si512(des_engine::kPairTables[3]);
  const __m512i gather = _mm512_loadu_si512(des_engine::kExpandGather);
  // The halves stay in the index word's layout through all rounds and passes: the round
  // function's output arrives in it, so a round's index is one exclusive or away.
  uint64_t x[G], y[G];
  for (int i = 0; i < G; ++i) {
    x[i] = expand(l[i]);
    y[i] = expand(r[i]);
  }
  for (int p = 0; p < passes.count; ++p) {
    const uint32_t* k = passes.keys[p];
    if (p > 0)
      for (int i = 0; i < G; ++i) {
        uint64_t t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    bool decrypt = passes.decrypt[p];
    uint64_t keys[16];
    for (int n = 0; n < 16; ++n) {
      const uint32_t* kn = k + 2 * (decrypt ? 15 - n : n);
      keys[n] = (kn[0] | uint64_t{kn[1]} << 32) ^ kSecondTable;
    }
    // The half the next round reads is joined with that round's key before this round's output
    // arrives: one exclusive or, not two, between a round and the next.
    uint64_t index[G];
    for (int i = 0; i < G; ++i) index[i] = y[i] ^ keys[0];
    for (int n = 0; n < 16; ++n) {
      for (int i = 0; i < G; ++i) {
        uint64_t early = x[i] ^ keys[(n + 1) % 16];
        // Kept whole, or the compiler joins the output to x first and the key after it.
        __asm__("" : "+r"(early));
        uint64_t f = round_avx512(index[i], t0, t1, t2, t3, gather);
        index[i] = early ^ f;
        x[i] ^= f;
        uint64_t t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    }
  }
  for (int i = 0; i < G; ++i) {
    l[i] = contract(x[i]);
    r[i] = contract(y[i]);
  }
}

}  // namespace

bool avx2_available() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if ((x86_state::saved() & x86_state::avx) != x86_state::avx) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
  }();
  return available;
}

bool avx512_available() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if ((x86_state::saved() & x86_state::avx512) != x86_state::avx512) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0 &&
           (c & bit_AVX512BITALG) != 0;
  }();
  return available;
}

void blocks_avx512(const Passes& passes, uint32_t* l, uint32_t* r, int count) {
  switch (count) {
    case 4: group_avx512<4>(passes, l, r); break;
    case 3: group_avx512<3>(passes, l, r); break;
    case 2: group_avx512<2>(passes, l, r); break;
    default: group_avx512<1>(passes, l, r); break;
  }
}

TZ_AVX2 void slice_avx2(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                        uint8_t* output, uint32_t blocks) {
  slice_run<v4u64>(passes, key_masks, chain, input, output, blocks);
}

__attribute__((target("avx512f"), flatten)) void slice_avx512(const Passes& passes, const uint64_t* key_masks,
                                                             uint8_t* chain, const uint8_t* input, uint8_t* output,
                                                             uint32_t blocks) {
  slice_run<v8u64>(passes, key_masks, chain, input, output, blocks);
}

TZ_AVX512 void schedule_avx512(const uint8_t* key, uint32_t* words) {
  uint64_t k;
  std::memcpy(&k, key, 8);
  const __m512i bits = _mm512_set1_epi64(static_cast<long long>(k));
  for (int n = 0; n < 16; ++n) {
    __m512i gather = _mm512_loadu_si512(des_engine::kScheduleGather[n]);
    uint64_t round = static_cast<uint64_t>(_mm512_bitshuffle_epi64_mask(bits, gather)) & 0x3F3F3F3F3F3F3F3F;
    words[2 * n] = static_cast<uint32_t>(round);
    words[2 * n + 1] = static_cast<uint32_t>(round >> 32);
  }
}

}  // namespace des_internal

#else

namespace des_internal {
bool avx2_available() { return false; }
bool avx512_available() { return false; }
void blocks_avx512(const Passes& passes, uint32_t* l, uint32_t* r, int count) { blocks_portable(passes, l, r, count); }
void slice_avx2(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                uint8_t* output, uint32_t blocks) {
  slice_portable(passes, key_masks, chain, input, output, blocks);
}
void slice_avx512(const Passes& passes, const uint64_t* key_masks, uint8_t* chain, const uint8_t* input,
                  uint8_t* output, uint32_t blocks) {
  slice_portable(passes, key_masks, chain, input, output, blocks);
}
void schedule_avx512(const uint8_t* key, uint32_t* words) { schedule_portable(key, words); }
}  // namespace des_internal

#endif

des_internal::des_path des_internal::resolve(des_path path) {
  if (path == des_path::automatic) path = des_path::avx512;
  if (path == des_path::avx512 && !avx512_available()) path = des_path::avx2;
  if (path == des_path::avx2 && !avx2_available()) path = des_path::portable;
  return path;
}
