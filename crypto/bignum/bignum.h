// Signed multi-precision integers: the record, comparison, addition, multiplication, division,
// and the text and byte forms.
//
// The record. A `bignum` is one malloc block of 12 + 4 x capacity bytes: three signed 32-bit
// header words, then `capacity` magnitude words, least significant first. A caller may build or
// read a record by that layout. Every result the library delivers is normalised: a nonzero
// number's top word (words[length - 1]) is not zero, and zero has length 0 and sign 0 (there is
// no negative zero). Operands must be normalised too; in particular a divisor's top word must not
// be zero.
//
// The result slot. A routine that produces a number takes as its last parameter `slot`, the
// address of the caller's bignum pointer, or null, and returns the record holding the result (or
// null after a failure, reported through crypto_error):
//   - a slot holding a record with room for the result gets the result in that very record, and
//     no memory is obtained or released;
//   - a slot holding a record too small, or null, receives a new record, and the one it held is
//     wiped and released: keep no other pointer to a record that a call may replace;
//   - a null slot (no address at all) gives a new record that the caller releases with bn_free.
// A slot may hold one of the call's own operands only where the routine says so, and then only
// when the record's capacity already covers the result.
//
// Ownership. Records and text buffers handed to the caller are the caller's, released with
// bn_free and free. The library keeps nothing between calls: calls on different records may run
// at once, but a record written by one call must not be used by another at the same time.
//
// Sizes. Anything that cannot be sized (a negative word count, or a record, text or byte form too
// large for the address space or for an int32 count) is refused with crypto_error(-7) and null.
#ifndef TZ_CRYPTO_BIGNUM_BIGNUM_H
#define TZ_CRYPTO_BIGNUM_BIGNUM_H

#include <cstddef>
#include <cstdint>

struct bignum {
  int32_t capacity;   // magnitude words the record has room for
  int32_t sign;       // 0 non-negative, 1 negative
  int32_t length;     // significant words, 0 to capacity
  uint32_t words[1];  // in fact `capacity` words; words from `length` up hold nothing of meaning
};
static_assert(offsetof(bignum, words) == 12, "the header is three 32-bit words");

// ---- The record ------------------------------------------------------------------------------

// The record for a result of up to `words` words, following the slot rule above. A reused record
// keeps its words; its sign and length become 0. A new record has capacity `words` and holds
// zero. No memory (or a negative or unsizable `words`): crypto_error(-7), null, and the slot and
// its record are left as they were.
bignum* bn_reserve(bignum** slot, int32_t words);

// A new record copying `a` whole: the same capacity, header and all capacity words. Null when no
// memory is to be had; nothing is reported.
bignum* bn_dup(const bignum* a);

// Wipes and releases a record. Null is ignored.
void bn_free(bignum* a);

// Stores a one-word value in the existing record `a`, which is never replaced. `mode` 0: `value`
// is a signed 32-bit integer (-2147483648 gives magnitude 2^31). Any other mode: `value` is an
// unsigned magnitude, negative when `mode` is negative. A magnitude of 0, or a record of capacity
// 0, gives zero.
void bn_set_word(bignum* a, uint32_t value, int mode);

// The lowest word with the sign applied (negated modulo 2^32 when negative); 0 for zero. Higher
// words are ignored.
int32_t bn_get_word(const bignum* a);

// Significant bits of the magnitude; 0 for zero. A number of 2^31 bits or more gives INT32_MAX.
int32_t bn_bit_length(const bignum* a);

// Index of the lowest set bit of the magnitude; -1 for zero. An index at or above 2^31 gives
// INT32_MAX.
int32_t bn_lowest_bit(const bignum* a);

// Bit k of the magnitude, 0 or 1; 0 beyond the length. The sign is ignored.
int32_t bn_test_bit(const bignum* a, uint32_t k);

// Sets (value not 0) or clears bit k of the magnitude and returns the record that holds the
// number afterwards, which replaces `a` (released) when `a` had no room for word k / 32; continue
// with the returned record. The sign stays; a number cleared to zero gets sign 0. No memory:
// crypto_error(-7), null, and `a` untouched.
bignum* bn_set_bit(bignum* a, uint32_t k, int value);

// ---- Comparison, addition and subtraction ----------------------------------------------------

// Signed comparison: negative, 0 or positive as a is below, equal to or above b.
int bn_cmp(const bignum* a, const bignum* b);

// Compares |a| and |b|. When the lengths differ the result is length(a) - length(b); otherwise
// -1, 0 or +1.
int bn_cmp_magnitude(const bignum* a, const bignum* b);

// a + b and a - b. The slot may hold a or b.
bignum* bn_add(const bignum* a, const bignum* b, bignum** slot);
bignum* bn_sub(const bignum* a, const bignum* b, bignum** slot);

// |a| + |b| with the sign `sign` (0 or 1; a zero result is non-negative). The slot may hold a or
// b when its capacity covers the longer length plus one.
bignum* bn_add_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot);

// ||a| - |b||, negative when either `sign` is 1 or |a| is below |b|, but not both. The slot may
// hold a or b when its capacity covers the longer length.
bignum* bn_sub_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot);

// |a| with the sign `sign` (zero stays non-negative). The slot may hold a.
bignum* bn_copy_with_sign(int sign, const bignum* a, bignum** slot);

// ---- Multiplication and division -------------------------------------------------------------

// a x b. The result record has room for length(a) + length(b) words. The slot must not hold a or
// b. Passing the same record as a and b squares, which is faster.
bignum* bn_mul(const bignum* a, const bignum* b, bignum** slot);

// Truncated division: a = q x b + r, q rounded toward zero, r zero or of a's sign, |r| < |b|.
// The quotient goes to `q_slot` and the remainder to `r_slot`; either may be null when that
// result is not wanted, but not both (crypto_error(-5), null). Either slot may hold a or b when
// its capacity covers that result (the quotient needs length(a) words, the remainder length(b));
// the two slots must differ. Returns the remainder record when `r_slot` is given, otherwise the
// quotient record. b zero: crypto_error(-1), null, no slot touched. No memory: crypto_error(-7)
// and null; a slot reserved earlier in the call keeps its record.
bignum* bn_div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot);

// Long division of the working dividend x by the working divisor y, both of which it changes:
// each needs room for one word above its length, and y at least one word. Afterwards, when
// `want_remainder` is not 0, x holds |x| mod |y| (normalised, x's sign unchanged); y is left
// shifted left so that its top bit is set. When `q_slot` is given it receives |x| / |y|
// (non-negative; its record has room for exactly the quotient's words), which requires
// |x| > |y|; the slot must not hold x or y. Returns 0, or -1 after crypto_error(-7) when the
// quotient record cannot be had, in which case x and y are unchanged.
int bn_div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot);

// Divides the words 0 to `top` of `in` by `d` (not 0) into the same positions of `out`, which may
// be `in`; returns the remainder. A negative `top` writes nothing and returns 0.
uint32_t words_div_word(uint32_t* out, const uint32_t* in, int32_t top, uint32_t d);

// Shifts the words 0 to `top` of `w` left by `s` bits (1 to 31); the bits shifted out of word
// `top` are stored in word `top` + 1. A negative `top` stores 0 in word 0.
void words_shift_left(uint32_t* w, int32_t top, int s);

// ---- Text and bytes --------------------------------------------------------------------------
// Text: an optional "-", then digits most significant first, "0"-"9" and "A"-"F" (lower case is
// read too); no "+" and no spaces. Bytes: most significant first; a negative number in two's
// complement is 2^(8k) minus its magnitude for k bytes.

// The NUL-terminated text of a in `radix` (2 to 16), written into `buffer`, which must hold the
// whole text, or, when `buffer` is null, into a new buffer that the caller releases with free.
// Radix out of range: crypto_error(-4), null. No memory: crypto_error(-7), null.
char* bn_to_text(const bignum* a, int radix, char* buffer);

// The number that the NUL-terminated `text` spells in `radix`; "0", "000" and "-0" give zero.
// Null or empty text, radix outside 2 to 16, "-" alone, or a character that is no digit of the
// radix: crypto_error(-5) and null; for a bad character the reserved record stays in the slot
// holding zero (without a slot it is released). No memory: crypto_error(-7), null.
bignum* bn_from_text(const char* text, int radix, bignum** slot);

// The value of the character `c` as a digit of `radix`; -1 when it is none.
int digit_value(int c, int radix);

// Writes the words 0 to `top` of `in` times `mul` plus `add` into `out` (which may be `in`); a
// final carry goes into word `top` + 1. Returns the new top index: -1 for an empty input and a
// zero `add`.
int32_t words_mul_add(uint32_t* out, const uint32_t* in, int32_t top, uint32_t mul, uint32_t add);

// The number held in `length` bytes at `data`. `mode` 0 reads two's complement; any other mode
// reads an unsigned magnitude, negative when `mode` is negative. Zero bytes give zero. A negative
// length: crypto_error(-5), null. No memory: crypto_error(-7), null.
bignum* bn_from_bytes(int mode, const uint8_t* data, int32_t length, bignum** slot);

// Writes V into `buffer`, V being a when `mode` >= 0 and -a when `mode` < 0, in n bytes: the
// magnitude's bytes, with room for a sign bit when `mode` is 0, and in two's complement when V is
// negative. When n is below `length` the number is right-aligned in `length` bytes after fill
// bytes (0xFF for a negative V, else 0x00) and `length` is returned; otherwise n is returned.
// `buffer` must hold the larger of the two. A number of 2^31 bytes or more cannot be counted:
// crypto_error(-5), nothing written, -1.
int32_t bn_to_bytes(const bignum* a, uint8_t* buffer, int32_t length, int mode);

#endif
