// The DES paths on x86's vector instructions, chosen once from the CPU's feature bits.
//
// avx2 and avx512 run the bit-sliced engine on 256- and 512-bit vectors; on AVX-512 the
// compiler folds the networks' chains of logic operations into three-input vpternlog.
//
// avx512 also runs single blocks from vector registers, for CBC encryption's chain above all:
// the halves are held as 64 bytes, each the input of one S-box; four vpermi2b look up all eight
// S-boxes in tables held in registers, two more arrange the results, and one gf2p8affineqb per
// arrangement gathers each S-box's next input through P and E. Nothing on the path from one
// round to the next goes through a mask or scalar register. The key schedule is a gather of the
// key's bits, a vpshufbitqmb per round.
#include "crypto/des/des_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "crypto/des/des_bitslice.h"
#include "crypto/des/des_engine_tables.h"
#include "crypto/x86_state.h"

#define TZ_AVX2 __attribute__((target("avx2"), flatten))
#define TZ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512bitalg,gfni")))

namespace des_internal {
namespace {

typedef uint64_t v4u64 __attribute__((vector_size(32)));
typedef uint64_t v8u64 __attribute__((vector_size(64)));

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

// The halves are held in the column layout (des_engine_tables.h): lane q's S-box input in every
// byte of qword q. A round: four table-pair lookups; two two-source byte shuffles, each taking
// the lookups of two pairs into the arrangement the transform reads (and zeros where the other
// two pairs' lanes go); one affine transform of each, which gathers every lane's six input bits
// into its qword; and one vpternlog that joins both with the next round's half and key. No mask
// register or scalar register lies on the path from one round to the next.
struct ColumnConstants {
  __m512i tables[8];
  __m512i arranged;
  __m512i select;   // bit 6 of the bytes of lanes that look up the second table of their pair
  __m512i columns;  // bit q in the bytes of qword q: the output bits bound for lane q
  __m512i spread;   // index word to column layout
};

TZ_AVX512 inline __attribute__((always_inline)) ColumnConstants column_constants() {
  ColumnConstants c;
  for (int i = 0; i < 8; ++i) c.tables[i] = _mm512_load_si512(des_engine::kColumnTables[i]);
  c.arranged = _mm512_loadu_si512(des_engine::kColumnArranged);
  const long long odd = 0x4040404040404040;
  c.select = _mm512_set_epi64(odd, 0, odd, 0, odd, 0, odd, 0);
  c.columns = _mm512_set_epi64(0x8080808080808080, 0x4040404040404040, 0x2020202020202020, 0x1010101010101010,
                               0x0808080808080808, 0x0404040404040404, 0x0202020202020202, 0x0101010101010101);
  c.spread = _mm512_set_epi64(0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
                              0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
  return c;
}

// vpermb; the zero-masking form only to spare GCC's unmasked one its warning on an undefined
// operand.
TZ_AVX512 inline __attribute__((always_inline)) __m512i byte_shuffle(__m512i index, __m512i bytes) {
  return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, index, bytes);
}

// A 64-bit word in the index word's layout, moved into the column layout.
TZ_AVX512 inline __attribute__((always_inline)) __m512i to_columns(uint64_t word, const ColumnConstants& c) {
  return byte_shuffle(c.spread, _mm512_set1_epi64(static_cast<long long>(word)));
}

// Back to the index word's layout.
TZ_AVX512 inline __attribute__((always_inline)) uint64_t from_columns(__m512i x) {
  const __m512i gather = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 0x3830282018100800);
  return reinterpret_cast<v8u64>(byte_shuffle(gather, x))[0];
}

// Round n's key (0 to 15) in the column layout, with the bits that pick each lane's table.
TZ_AVX512 inline __attribute__((always_inline)) __m512i round_key(const uint32_t* k, int n, const ColumnConstants& c) {
  return _mm512_xor_si512(to_columns(k[2 * n] | uint64_t{k[2 * n + 1]} << 32, c), c.select);
}

// The round function's output for the inputs `index`, in the column layout, as two parts whose
// exclusive or it is: the contributions of lanes 0 to 3 and those of lanes 4 to 7.
struct RoundParts {
  __m512i first, second;
};

TZ_AVX512 inline __attribute__((always_inline)) RoundParts round_avx512(__m512i index, const ColumnConstants& c) {
  constexpr uint64_t first_half = des_engine::kColumnFirstHalf;
  __m512i pair0 = _mm512_permutex2var_epi8(c.tables[0], index, c.tables[1]);
  __m512i pair1 = _mm512_permutex2var_epi8(c.tables[2], index, c.tables[3]);
  __m512i pair2 = _mm512_permutex2var_epi8(c.tables[4], index, c.tables[5]);
  __m512i pair3 = _mm512_permutex2var_epi8(c.tables[6], index, c.tables[7]);
  __m512i first = _mm512_maskz_permutex2var_epi8(first_half, pair0, c.arranged, pair1);
  __m512i second = _mm512_maskz_permutex2var_epi8(~first_half, pair2, c.arranged, pair3);
  return {_mm512_gf2p8affine_epi64_epi8(c.columns, first, 0), _mm512_gf2p8affine_epi64_epi8(c.columns, second, 0)};
}

// All passes over G halves in the column layout.
template <int G>
TZ_AVX512 inline __attribute__((always_inline)) void passes_avx512(const Passes& passes, __m512i (&x)[G],
                                                                  __m512i (&y)[G], const ColumnConstants& c) {
  for (int p = 0; p < passes.count; ++p) {
    const uint32_t* k = passes.keys[p];
    if (p > 0)
      for (int i = 0; i < G; ++i) {
        __m512i t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    bool decrypt = passes.decrypt[p];
    // The half the next round reads is joined with that round's key before this round's output
    // arrives, so the output joins it in the same vpternlog that joins the output's two parts.
    __m512i index[G];
    __m512i next_key = round_key(k, decrypt ? 15 : 0, c);
    for (int i = 0; i < G; ++i) index[i] = _mm512_xor_si512(y[i], next_key);
    for (int n = 0; n < 16; ++n) {
      next_key = round_key(k, decrypt ? 15 - (n + 1) % 16 : (n + 1) % 16, c);
      for (int i = 0; i < G; ++i) {
        __m512i early = _mm512_xor_si512(x[i], next_key);
        // Kept whole, or the compiler joins the output to x first and the key after it.
        __asm__("" : "+v"(early));
        RoundParts f = round_avx512(index[i], c);
        index[i] = _mm512_ternarylogic_epi64(early, f.first, f.second, 0x96);
        x[i] = _mm512_ternarylogic_epi64(x[i], f.first, f.second, 0x96);
        __m512i t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    }
  }
}

template <int G>
TZ_AVX512 void group_avx512(const Passes& passes, uint32_t* l, uint32_t* r) {
  const ColumnConstants c = column_constants();
  __m512i x[G], y[G];
  for (int i = 0; i < G; ++i) {
    x[i] = to_columns(expand(l[i]), c);
    y[i] = to_columns(expand(r[i]), c);
  }
  passes_avx512<G>(passes, x, y, c);
  for (int i = 0; i < G; ++i) {
    l[i] = contract(from_columns(x[i]));
    r[i] = contract(from_columns(y[i]));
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
           (c & bit_AVX512BITALG) != 0 && (c & bit_GFNI) != 0;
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

// The chaining value stays in the column layout from block to block: the layouts are linear, so
// a plaintext joins it after its own move into the layout, off the chain's path.
TZ_AVX512 void chain_avx512(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out,
                            int count) {
  const ColumnConstants c = column_constants();
  __m512i x[1] = {to_columns(expand(*l), c)}, y[1] = {to_columns(expand(*r), c)};
  for (int i = 0; i < count; ++i) {
    x[0] = _mm512_xor_si512(x[0], to_columns(expand(in[2 * i]), c));
    y[0] = _mm512_xor_si512(y[0], to_columns(expand(in[2 * i + 1]), c));
    passes_avx512<1>(passes, x, y, c);
    out[2 * i] = contract(from_columns(x[0]));
    out[2 * i + 1] = contract(from_columns(y[0]));
    __m512i t = x[0];
    x[0] = y[0];
    y[0] = t;
  }
  *l = contract(from_columns(x[0]));
  *r = contract(from_columns(y[0]));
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
void chain_avx512(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out, int count) {
  chain_portable(passes, l, r, in, out, count);
}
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
