// The DES paths on x86's vector instructions, chosen once from the CPU's feature bits.
//
// avx2 and avx512 run the bit-sliced engine on 256- and 512-bit vectors; on AVX-512 the
// compiler folds the networks' chains of logic operations into three-input vpternlog.
//
// avx512 also runs single blocks in registers, two ways. A group of independent blocks: the
// eight S-boxes, packed two to a byte, are four 64-byte tables held in registers, so two
// vpermi2b look up all eight inputs of a round at once, and one vpshufbitqmb gathers the output
// bits through P and E into a mask register: the halves are held expanded, as the S-box inputs
// they give. CBC encryption's chain, where only the path from one round to the next counts:
// the halves are held as 64 bytes in vector registers, each the input of one S-box; four
// vpermi2b look up all eight S-boxes, four more (256 bits wide) arrange the results, and one
// gf2p8affineqb per arrangement gathers each S-box's next input through P and E, with nothing
// on the path through a mask or scalar register. The key schedule is a gather of the key's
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
#define TZ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512bitalg,gfni")))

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
// byte of qword q, lanes 0-3 in one 256-bit vector and lanes 4-7 in another. A round: four
// table-pair lookups; four two-source byte shuffles, each taking the lookups of two pairs into
// the arrangement the transform reads for four lanes (with zeros where the other two pairs'
// lanes go); one affine transform of each, which gathers each lane's six input bits into its
// qword; and one vpternlog per vector that joins them with the next round's half and key. No mask
// register or scalar register lies on the path from one round to the next, and only the
// lookups, which need 128-byte tables, are 512 bits wide: the shuffles are faster at 256.
struct Lanes {
  __m256i low, high;  // lanes 0-3, lanes 4-7
};

struct ColumnConstants {
  __m512i tables[8];
  __m256i arranged_low, arranged_high;  // the arrangement's qwords 0-3, 4-7
  __m256i select;  // bit 6 of the bytes of lanes that look up the second table of their pair
  __m256i columns_low, columns_high;  // bit q in the bytes of qword q: the bits bound for lane q
  __m256i spread_low, spread_high;    // index word to column layout
};

TZ_AVX512 inline __attribute__((always_inline)) ColumnConstants column_constants() {
  ColumnConstants c;
  for (int i = 0; i < 8; ++i) c.tables[i] = _mm512_load_si512(des_engine::kColumnTables[i]);
  c.arranged_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(des_engine::kColumnArranged));
  c.arranged_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(des_engine::kColumnArranged + 32));
  const long long odd = 0x4040404040404040;
  c.select = _mm256_set_epi64x(odd, 0, odd, 0);
  c.columns_low = _mm256_set_epi64x(0x0808080808080808, 0x0404040404040404, 0x0202020202020202, 0x0101010101010101);
  c.columns_high = _mm256_set_epi64x(0x8080808080808080, 0x4040404040404040, 0x2020202020202020, 0x1010101010101010);
  c.spread_low = _mm256_set_epi64x(0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
  c.spread_high = _mm256_set_epi64x(0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404);
  return c;
}

// vpermb; the zero-masking form only to spare GCC's unmasked one its warning on an undefined
// operand.
TZ_AVX512 inline __attribute__((always_inline)) __m256i byte_shuffle(__m256i index, __m256i bytes) {
  return _mm256_maskz_permutexvar_epi8(~uint32_t{0}, index, bytes);
}

TZ_AVX512 inline __attribute__((always_inline)) Lanes lanes_xor(Lanes a, Lanes b) {
  return {_mm256_xor_si256(a.low, b.low), _mm256_xor_si256(a.high, b.high)};
}

// A 64-bit word in the index word's layout, moved into the column layout.
TZ_AVX512 inline __attribute__((always_inline)) Lanes to_columns(uint64_t word, const ColumnConstants& c) {
  __m256i broadcast = _mm256_set1_epi64x(static_cast<long long>(word));
  return {byte_shuffle(c.spread_low, broadcast), byte_shuffle(c.spread_high, broadcast)};
}

// Back to the index word's layout.
TZ_AVX512 inline __attribute__((always_inline)) uint64_t from_columns(Lanes x) {
  const __m256i gather = _mm256_set_epi64x(0, 0, 0, 0x18100800);
  uint32_t low = static_cast<uint32_t>(reinterpret_cast<v4u64>(byte_shuffle(gather, x.low))[0]);
  uint32_t high = static_cast<uint32_t>(reinterpret_cast<v4u64>(byte_shuffle(gather, x.high))[0]);
  return low | uint64_t{high} << 32;
}

// The 256-bit halves of a 512-bit vector and back, without the intrinsics whose undefined
// upper operand GCC warns about.
TZ_AVX512 inline __attribute__((always_inline)) __m512i widen(__m256i x) {
  v4u64 v = reinterpret_cast<v4u64>(x);
  return reinterpret_cast<__m512i>(__builtin_shufflevector(v, v4u64{}, 0, 1, 2, 3, 4, 5, 6, 7));
}

TZ_AVX512 inline __attribute__((always_inline)) __m256i narrow(__m512i x) {
  v8u64 v = reinterpret_cast<v8u64>(x);
  return reinterpret_cast<__m256i>(__builtin_shufflevector(v, v, 0, 1, 2, 3));
}

// Round n's key (0 to 15) in the column layout, with the bits that pick each lane's table.
TZ_AVX512 inline __attribute__((always_inline)) Lanes round_key(const uint32_t* k, int n, const ColumnConstants& c) {
  Lanes key = to_columns(k[2 * n] | uint64_t{k[2 * n + 1]} << 32, c);
  return {_mm256_xor_si256(key.low, c.select), _mm256_xor_si256(key.high, c.select)};
}

// The round function's output for the inputs `index`, in the column layout, as two parts whose
// exclusive or it is: the contributions of lanes 0 to 3 and those of lanes 4 to 7.
struct RoundParts {
  Lanes first, second;
};

TZ_AVX512 inline __attribute__((always_inline)) RoundParts round_avx512(Lanes index, const ColumnConstants& c) {
  constexpr uint64_t first_half = des_engine::kColumnFirstHalf;
  constexpr __mmask32 first_low = static_cast<__mmask32>(first_half);
  constexpr __mmask32 first_high = static_cast<__mmask32>(first_half >> 32);
  __m512i low = widen(index.low), high = widen(index.high);
  __m256i pair0 = narrow(_mm512_permutex2var_epi8(c.tables[0], low, c.tables[1]));
  __m256i pair1 = narrow(_mm512_permutex2var_epi8(c.tables[2], low, c.tables[3]));
  __m256i pair2 = narrow(_mm512_permutex2var_epi8(c.tables[4], high, c.tables[5]));
  __m256i pair3 = narrow(_mm512_permutex2var_epi8(c.tables[6], high, c.tables[7]));
  __m256i first_l = _mm256_maskz_permutex2var_epi8(first_low, pair0, c.arranged_low, pair1);
  __m256i first_h = _mm256_maskz_permutex2var_epi8(first_high, pair0, c.arranged_high, pair1);
  __m256i second_l = _mm256_maskz_permutex2var_epi8(~first_low, pair2, c.arranged_low, pair3);
  __m256i second_h = _mm256_maskz_permutex2var_epi8(~first_high, pair2, c.arranged_high, pair3);
  return {{_mm256_gf2p8affine_epi64_epi8(c.columns_low, first_l, 0),
           _mm256_gf2p8affine_epi64_epi8(c.columns_high, first_h, 0)},
          {_mm256_gf2p8affine_epi64_epi8(c.columns_low, second_l, 0),
           _mm256_gf2p8affine_epi64_epi8(c.columns_high, second_h, 0)}};
}

// a ^ b ^ d, one vpternlog per vector.
TZ_AVX512 inline __attribute__((always_inline)) Lanes xor3(Lanes a, Lanes b, Lanes d) {
  return {_mm256_ternarylogic_epi64(a.low, b.low, d.low, 0x96),
          _mm256_ternarylogic_epi64(a.high, b.high, d.high, 0x96)};
}

// All passes over G halves in the column layout.
template <int G>
TZ_AVX512 inline __attribute__((always_inline)) void passes_avx512(const Passes& passes, Lanes (&x)[G],
                                                                  Lanes (&y)[G], const ColumnConstants& c) {
  for (int p = 0; p < passes.count; ++p) {
    const uint32_t* k = passes.keys[p];
    if (p > 0)
      for (int i = 0; i < G; ++i) {
        Lanes t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    bool decrypt = passes.decrypt[p];
    // The half the next round reads is joined with that round's key before this round's output
    // arrives, so the output joins it in the same vpternlog that joins the output's two parts.
    Lanes index[G];
    Lanes next_key = round_key(k, decrypt ? 15 : 0, c);
    for (int i = 0; i < G; ++i) index[i] = lanes_xor(y[i], next_key);
    for (int n = 0; n < 16; ++n) {
      next_key = round_key(k, decrypt ? 15 - (n + 1) % 16 : (n + 1) % 16, c);
      for (int i = 0; i < G; ++i) {
        Lanes early = lanes_xor(x[i], next_key);
        // Kept whole, or the compiler joins the output to x first and the key after it.
        __asm__("" : "+v"(early.low), "+v"(early.high));
        RoundParts f = round_avx512(index[i], c);
        index[i] = xor3(early, f.first, f.second);
        x[i] = xor3(x[i], f.first, f.second);
        Lanes t = x[i];
        x[i] = y[i];
        y[i] = t;
      }
    }
  }
}

// Bits 6 of the bytes that pick the second table of a vpermi2b pair.
constexpr uint64_t kSecondTable = 0x4040000040400000;

// Independent blocks, a group of up to four interleaved, take a round of fewer instructions, whose
// halves are 64-bit index words in a scalar register: the eight S-boxes packed two to a byte in
// four 64-byte tables, two vpermi2b look up all eight inputs, and one vpshufbitqmb gathers the
// output bits through P and E into a mask register. Its path from round to round is longer
// (through a mask and a scalar register), which the group's blocks hide but a chain cannot.
//
// E(P(S(index))): the round function's output in the index word's layout.
TZ_AVX512 inline __attribute__((always_inline)) uint64_t round_gather(uint64_t index, __m512i t0, __m512i t1,
                                                                     __m512i t2, __m512i t3, __m512i gather) {
  __m512i v = _mm512_set1_epi64(static_cast<long long>(index));
  __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
  __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
  __m512i looked_up = _mm512_mask_blend_epi8(0xF0F0F0F0F0F0F0F0, low, high);
  return static_cast<uint64_t>(_mm512_mask_bitshuffle_epi64_mask(0x3F3F3F3F3F3F3F3F, looked_up, gather));
}

template <int G>
TZ_AVX512 void group_gather(const Passes& passes, uint32_t* l, uint32_t* r) {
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
        uint64_t f = round_gather(index[i], t0, t1, t2, t3, gather);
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
    return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0 &&
           (c & bit_AVX512VBMI) != 0 && (c & bit_AVX512BITALG) != 0 && (c & bit_GFNI) != 0;
  }();
  return available;
}

void blocks_avx512(const Passes& passes, uint32_t* l, uint32_t* r, int count) {
  switch (count) {
    case 4: group_gather<4>(passes, l, r); break;
    case 3: group_gather<3>(passes, l, r); break;
    case 2: group_gather<2>(passes, l, r); break;
    default: group_gather<1>(passes, l, r); break;
  }
}

// The chaining value stays in the column layout from block to block: the layouts are linear, so
// a plaintext joins it after its own move into the layout, off the chain's path.
TZ_AVX512 void chain_avx512(const Passes& passes, uint32_t* l, uint32_t* r, const uint32_t* in, uint32_t* out,
                            int count) {
  const ColumnConstants c = column_constants();
  Lanes x[1] = {to_columns(expand(*l), c)}, y[1] = {to_columns(expand(*r), c)};
  for (int i = 0; i < count; ++i) {
    x[0] = lanes_xor(x[0], to_columns(expand(in[2 * i]), c));
    y[0] = lanes_xor(y[0], to_columns(expand(in[2 * i + 1]), c));
    passes_avx512<1>(passes, x, y, c);
    out[2 * i] = contract(from_columns(x[0]));
    out[2 * i + 1] = contract(from_columns(y[0]));
    Lanes t = x[0];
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
