// Inside the bignum family, at the records' layer: the choice of kernels for the arithmetic's hot
// paths, and the record-level routines with that choice exposed so that tests can run each.
//
// Records keep 32-bit words. The products and the long division run on the limb layer
// (limbs/bn_limbs.h) through a kernel set (kernels/bn_kernels.h), for 32-bit limbs on the
// record's words directly, and, where the compiler has 128-bit products, for 64-bit limbs over a
// packed working copy. Secret values go through the constant-flow layer (ct/).
#ifndef TZ_CRYPTO_BIGNUM_BN_INTERNAL_H
#define TZ_CRYPTO_BIGNUM_BN_INTERNAL_H

#include <cstddef>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/ct/bn_ct.h"
#include "crypto/bignum/ct/bn_modulus.h"
#include "crypto/bignum/kernels/bn_kernels.h"
#include "crypto/bignum/limbs/bn_arena.h"
#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_internal {

// Which kernels a routine runs (bn_kernels::path); the public routines take `automatic`.
using limb_path = bn_kernels::path;

// Whether this build has the 64-bit limb path; whether this processor runs the BMI2 and ADX
// kernels.
bool wide_available();
bool adx_available();

// The kernel set for limbs of type L that a path runs.
template <typename L>
inline const bn_kernels::set<L>& kernels_for(limb_path path) {
  return bn_kernels::for_path<L>(path);
}

// bn_mul, bn_div and bn_div_long with the limb path chosen by the caller. The public routines
// use limb_path::automatic.
bignum* mul(const bignum* a, const bignum* b, bignum** slot, limb_path path);
bignum* div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot, limb_path path);
int div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot, limb_path path);

// bn_to_text and bn_from_text with the limb path and the thresholds chosen by the caller. A
// number of at least split_limbs limbs is cut in two at a power of the radix, and so are its
// parts until they are below it; a cut divides by the recursive method when the power has at
// least division_limbs limbs. 0 takes the measured default (text_write_from,
// text_read_from, division_from); the public routines take all three, with limb_path::automatic.
struct text_split {
  size_t split_limbs = 0;
  size_t division_limbs = 0;
};
// Measured with BM_TextThresholds in bench/bignum_bench.cpp (medians of interleaved runs, both
// limb widths, 1000 to 100,000 decimal digits): writing is fastest cut from 12 limbs; reading is
// level anywhere from 32 to 256 limbs, its chunks being cheap; the recursive division beats the
// schoolbook from 8 to 16 limbs on, the schoolbook's rows costing more than a product's.
constexpr size_t text_write_from = 12;
constexpr size_t text_read_from = 32;
constexpr size_t division_from = 16;
char* to_text(const bignum* a, int radix, char* buffer, limb_path path, const text_split& split);
bignum* from_text(const char* text, int radix, bignum** slot, limb_path path, const text_split& split);

// bn_mod_exp with the limb path chosen, and for odd moduli the constant-time way through the
// exponent when asked: then time and memory addresses depend only on the lengths of the operands,
// never on the exponent's bits (for private exponents).
bignum* mod_exp(const bignum* base, const bignum* exponent, const bignum* modulus, bool constant_time,
                limb_path path, bignum** slot);

// bn_mont_exp (with the constants it derives for itself) with the limb path chosen.
bignum* mont_exp(const bignum* base, const bignum* exponent, const bignum* n, limb_path path, bignum** slot);

// The n words of a number below the bound's n words, from 4n bytes of next_byte, as
// bn_random_below draws them (without dropping zero words at the top), in constant flow.
void random_below_words(uint32_t* out, const uint32_t* bound, int32_t n, next_byte_fn next_byte);

// The count of the words 0 to n - 1 of w that remain when zero words at the top are dropped: for
// public values (bn_limbs::trimmed_length), and for secret ones, whose length a record shows by
// its layout (bn_ct::trimmed_length_declassified).
inline int32_t significant_words(const uint32_t* w, int32_t n) {
  return n <= 0 ? 0 : static_cast<int32_t>(bn_limbs::trimmed_length(w, static_cast<size_t>(n)));
}
inline int32_t significant_words_declassified(const uint32_t* w, int32_t n) {
  return n <= 0 ? 0 : static_cast<int32_t>(bn_ct::trimmed_length_declassified(w, static_cast<size_t>(n)));
}

// Drops zero words at the top; zero gets sign 0.
inline void normalise(bignum* a) {
  const int32_t n = significant_words(a->words, a->length);
  a->length = n;
  if (n == 0) a->sign = 0;
}

// Bytes of a record of `words` words.
inline uint64_t record_bytes(int64_t words) { return 12 + 4 * static_cast<uint64_t>(words); }

// Whether a is +1.
inline bool is_one(const bignum* a) { return a->length == 1 && a->words[0] == 1 && a->sign == 0; }

// Copies a's sign, length and words into w, which has the room.
inline void copy_into(bignum* w, const bignum* a) {
  w->sign = a->sign;
  w->length = a->length;
  for (int32_t i = 0; i < a->length; ++i) w->words[i] = a->words[i];
}

// Working records of one call, holding zero, carved one after another from one block of local
// storage (the stack when small, else one malloc; wiped on release). They are sized before the
// work starts for the largest value they will hold, so that no step through the slot rule ever
// replaces one. ok() is false when the block could not be had or a capacity does not fit an
// int32.
template <size_t N>
class working_records {
 public:
  explicit working_records(const int64_t (&words)[N])
      : block_([&](bn_limbs::arena& a) {
          for (size_t i = 0; i < N; ++i) records_[i] = take_record(a, words[i]);
        }) {
    ok_ = block_.ok() && sizable(words);
  }
  bool ok() const { return ok_; }
  bignum* operator[](size_t i) const { return records_[i]; }

 private:
  static bool sizable(const int64_t (&words)[N]) {
    for (int64_t w : words)
      if (w < 0 || w > INT32_MAX) return false;
    return true;
  }
  // A zero record of `words` words: its header, then the words.
  static bignum* take_record(bn_limbs::arena& a, int64_t words) {
    const bool fits = words >= 0 && words <= INT32_MAX;
    auto* r = a.take_object<bignum>(fits ? record_bytes(words) : UINT64_MAX);
    if (r != nullptr) {
      r->capacity = static_cast<int32_t>(words);
      r->sign = 0;
      r->length = 0;
    }
    return r;
  }
  bignum* records_[N] = {};
  bn_limbs::carved block_;
  bool ok_ = false;
};

// A word count computed from lengths, as bn_reserve takes it: counts beyond int32 become -1,
// which bn_reserve refuses as unsizable.
inline int32_t word_count(int64_t words) { return words > INT32_MAX ? -1 : static_cast<int32_t>(words); }

}  // namespace bn_internal

#endif
