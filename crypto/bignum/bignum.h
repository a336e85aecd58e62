// Signed multi-precision integers: the record, comparison, addition, multiplication, division,
// and the text and byte forms.
//
// The record. A `bignum` is one malloc block of 12 + 4 x capacity bytes: three signed 32-bit
// header words, then `capacity` magnitude words, least significant first. A caller may build or
// read a record by that layout. Every result the library delivers is normalised: a nonzero
// number's top word (words[length - 1]) is not zero, and zero has length 0 and sign 0 (there is
// no negative zero). Operands must be normalised too, except that the division (bn_div and
// bn_div_long) passes over zero words at the top of its operands.
//
// The result slot. A routine that produces a number takes as its last parameter `slot`, the
// address of the caller's bignum pointer, or null, and returns the record holding the result (or
// null after a failure, reported through crypto_error):
//   - a slot holding a record with room for the result gets the result in that very record, and
//     no memory is obtained or released;
//   - a slot holding a record too small, or null, receives a new record, and the one it held is
//     wiped and released: keep no other pointer to a record that a call may replace;
//   - a null slot (no address at all) gives a new record that the caller releases with bn_free.
//
// A slot may hold one of the call's own operands only where the routine says so, and then only
// when the record's capacity already covers the result.
//
// Ownership. Records and text buffers handed to the caller are the caller's, released with
// bn_free and free. The library keeps nothing between calls: calls on different records may run
// at once, but a record written by one call must not be used by another at the same time.
//
// Well-formed records are the caller's part: 0 <= length <= capacity, sign 0 or 1, and the block
// as large as its capacity says. The routines trust a record's header and do not check it.
//
// Sizes. Anything that cannot be sized (a negative word count, or a record, text or byte form too
// large for the address space or for an int32 count) is refused with crypto_error(-7) and null;
// bn_to_bytes alone, which returns a count, refuses with a code of its own (see there).
#ifndef TZ_CRYPTO_BIGNUM_BIGNUM_H
#define TZ_CRYPTO_BIGNUM_BIGNUM_H

#include <cstddef>
#include <cstdint>

#include "crypto/tzcrypto_export.h"

// The number record: three header words, then `capacity` magnitude words, least significant
// first. The opening of crypto/bignum/bignum.h gives its rules and the result slot's.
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
TZCRYPTO_API bignum* bn_reserve(bignum** slot, int32_t words);

// A new record copying `a` whole: the same capacity, header and all capacity words. Null when no
// memory is to be had; nothing is reported.
TZCRYPTO_API bignum* bn_dup(const bignum* a);

// Wipes and releases a record. Null is ignored.
TZCRYPTO_API void bn_free(bignum* a);

// Stores a one-word value in the existing record `a`, which is never replaced. `mode` 0: `value`
// is a signed 32-bit integer (-2147483648 gives magnitude 2^31). Any other mode: `value` is an
// unsigned magnitude, negative when `mode` is negative. A magnitude of 0, or a record of capacity
// 0, gives zero.
TZCRYPTO_API void bn_set_word(bignum* a, uint32_t value, int mode);

// The lowest word with the sign applied (negated modulo 2^32 when negative); 0 for zero. Higher
// words are ignored.
TZCRYPTO_API int32_t bn_get_word(const bignum* a);

// Significant bits of the magnitude; 0 for zero. A number of 2^31 bits or more gives INT32_MAX.
TZCRYPTO_API int32_t bn_bit_length(const bignum* a);

// Index of the lowest set bit of the magnitude; -1 for zero. An index at or above 2^31 gives
// INT32_MAX.
TZCRYPTO_API int32_t bn_lowest_bit(const bignum* a);

// Bit k of the magnitude, 0 or 1; 0 beyond the length. The sign is ignored.
TZCRYPTO_API int32_t bn_test_bit(const bignum* a, uint32_t k);

// Sets (value not 0) or clears bit k of the magnitude and returns the record that holds the
// number afterwards, which replaces `a` (released) when `a` had no room for word k / 32; continue
// with the returned record. The sign stays; a number cleared to zero gets sign 0. No memory:
// crypto_error(-7), null, and `a` untouched.
TZCRYPTO_API bignum* bn_set_bit(bignum* a, uint32_t k, int value);

// ---- Comparison, addition and subtraction ----------------------------------------------------

// Signed comparison: negative, 0 or positive as a is below, equal to or above b.
TZCRYPTO_API int bn_cmp(const bignum* a, const bignum* b);

// Compares |a| and |b|. When the lengths differ the result is length(a) - length(b); otherwise
// -1, 0 or +1.
TZCRYPTO_API int bn_cmp_magnitude(const bignum* a, const bignum* b);

// a + b. The slot may hold a or b.
TZCRYPTO_API bignum* bn_add(const bignum* a, const bignum* b, bignum** slot);
// a - b. The slot may hold a or b.
TZCRYPTO_API bignum* bn_sub(const bignum* a, const bignum* b, bignum** slot);

// |a| + |b| with the sign `sign` (0 or 1; a zero result is non-negative). The slot may hold a or
// b when its capacity covers the longer length plus one.
TZCRYPTO_API bignum* bn_add_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot);

// ||a| - |b||, negative when either `sign` is 1 or |a| is below |b|, but not both. The slot may
// hold a or b when its capacity covers the longer length.
TZCRYPTO_API bignum* bn_sub_magnitudes(int sign, const bignum* a, const bignum* b, bignum** slot);

// |a| with the sign `sign` (zero stays non-negative). The slot may hold a.
TZCRYPTO_API bignum* bn_copy_with_sign(int sign, const bignum* a, bignum** slot);

// ---- Multiplication and division -------------------------------------------------------------

// a x b. The result record has room for length(a) + length(b) words. The slot must not hold a or
// b. Passing the same record as a and b squares, which is faster.
TZCRYPTO_API bignum* bn_mul(const bignum* a, const bignum* b, bignum** slot);

// Truncated division: a = q x b + r, q rounded toward zero, r zero or of a's sign, |r| < |b|.
// The quotient goes to `q_slot` and the remainder to `r_slot`; either may be null when that
// result is not wanted, but not both (crypto_error(-5), null). Either slot may hold a or b when
// its capacity covers that result (the quotient needs length(a) words, the remainder length(b));
// the two slots must differ. Returns the remainder record when `r_slot` is given, otherwise the
// quotient record. b zero: crypto_error(-1), null, no slot touched. No memory, for a result
// record or for the working copies of a and b that a divisor of two words or more needs (from
// the heap once together they pass 4096 bytes): crypto_error(-7) and null, even when both slots
// have room; a slot reserved earlier in the call keeps its record.
TZCRYPTO_API bignum* bn_div(const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot);

// Long division of the working dividend x by the working divisor y, both of which it changes:
// each needs room for one word above its length, and y at least one word. Afterwards, when
// `want_remainder` is not 0, x holds |x| mod |y| (normalised, x's sign unchanged); y is left
// shifted left so that its top bit is set, with its length cut to that of its value. When
// `q_slot` is given it receives |x| / |y| (non-negative; its record has room for exactly the
// quotient's words), which requires |x| > |y|; the slot must not hold x or y. Returns 0, or -1
// with x and y unchanged: y zero, crypto_error(-1); the quotient record cannot be had,
// crypto_error(-7).
TZCRYPTO_API int bn_div_long(int want_remainder, bignum* x, bignum* y, bignum** q_slot);

// Divides the words 0 to `top` of `in` by `d` (not 0) into the same positions of `out`, which may
// be `in`; returns the remainder. A negative `top` writes nothing and returns 0.
TZCRYPTO_API uint32_t words_div_word(uint32_t* out, const uint32_t* in, int32_t top, uint32_t d);

// Shifts the words 0 to `top` of `w` left by `s` bits (1 to 31); the bits shifted out of word
// `top` are stored in word `top` + 1. A negative `top` stores 0 in word 0.
TZCRYPTO_API void words_shift_left(uint32_t* w, int32_t top, int s);

// ---- Text and bytes --------------------------------------------------------------------------
// Text: an optional "-", then digits most significant first, "0"-"9" and "A"-"F" (lower case is
// read too); no "+" and no spaces. Bytes: most significant first; a negative number in two's
// complement is 2^(8k) minus its magnitude for k bytes.

// The NUL-terminated text of a in `radix` (2 to 16), written into `buffer`, which must hold the
// whole text, or, when `buffer` is null, into a new buffer that the caller releases with free.
// Radix out of range: crypto_error(-4), null. No memory, for a new buffer or for the working
// storage that a radix other than 2, 4, 8 and 16 needs even when `buffer` is given (from the heap
// once it passes 4096 bytes, from about 220 words on): crypto_error(-7), null, nothing written.
TZCRYPTO_API char* bn_to_text(const bignum* a, int radix, char* buffer);

// The number that the NUL-terminated `text` spells in `radix`; "0", "000" and "-0" give zero.
// Null or empty text, radix outside 2 to 16, "-" alone, or a character that is no digit of the
// radix: crypto_error(-5) and null; for a bad character the reserved record stays in the slot
// holding zero (without a slot it is released). No memory: crypto_error(-7), null; when what fails
// is the working storage of a long text in a radix other than 2, 4, 8 and 16, it is found after
// the record is reserved, which then stays in the slot holding zero as after a bad character.
TZCRYPTO_API bignum* bn_from_text(const char* text, int radix, bignum** slot);

// The value of the character `c` as a digit of `radix`; -1 when it is none.
TZCRYPTO_API int digit_value(int c, int radix);

// Writes the words 0 to `top` of `in` times `mul` plus `add` into `out` (which may be `in`); a
// final carry goes into word `top` + 1. Returns the new top index: -1 for an empty input and a
// zero `add`.
TZCRYPTO_API int32_t words_mul_add(uint32_t* out, const uint32_t* in, int32_t top, uint32_t mul, uint32_t add);

// The number held in `length` bytes at `data`. `mode` 0 reads two's complement; any other mode
// reads an unsigned magnitude, negative when `mode` is negative. Zero bytes give zero. A negative
// length: crypto_error(-5), null. No memory: crypto_error(-7), null.
TZCRYPTO_API bignum* bn_from_bytes(int mode, const uint8_t* data, int32_t length, bignum** slot);

// Writes V into `buffer`, V being a when `mode` >= 0 and -a when `mode` < 0, in n bytes: the
// magnitude's bytes, with room for a sign bit when `mode` is 0, and in two's complement when V is
// negative. When n is below `length` the number is right-aligned in `length` bytes after fill
// bytes (0xFF for a negative V, else 0x00) and `length` is returned; otherwise n is returned.
// `buffer` must hold the larger of the two. A number of 2^31 bytes or more cannot be counted:
// crypto_error(-5), nothing written, -1.
TZCRYPTO_API int32_t bn_to_bytes(const bignum* a, uint8_t* buffer, int32_t length, int mode);

// ---- Shifts and modular arithmetic -----------------------------------------------------------

// A caller's source of random bytes: each call returns one byte in the low 8 bits of its result
// (the rest is ignored). Called on the caller's thread, never stored.
using next_byte_fn = int (*)();

// The magnitude of a shifted right (toward zero) by k bits; the sign is kept unless the result
// is zero. The slot may hold a.
TZCRYPTO_API bignum* bn_shift_right(const bignum* a, uint32_t k, bignum** slot);
// The magnitude of a shifted left by k bits; the sign is kept unless the result is zero. The slot
// may hold a. A shift too large to size: crypto_error(-7), null.
TZCRYPTO_API bignum* bn_shift_left(const bignum* a, uint32_t k, bignum** slot);

// A number below |bound| with the bound's sign, from exactly 4 x length(bound) bytes of
// next_byte, lowest word first and each word's most significant byte first; the top word is
// reduced modulo (not redrawn), so the result is not uniform. Zero bound: crypto_error(-4), null.
// The slot must not hold the bound.
TZCRYPTO_API bignum* bn_random_below(const bignum* bound, next_byte_fn next_byte, bignum** slot);

// base^exponent, reduced by |modulus| when modulus is not null (it must not be zero), else exact.
// Remainders keep the base's sign: a negative base with an odd exponent gives a negative result.
// A zero base, a base of +1 or an exponent of one give the base itself, reduced only when a
// modulus is given and base >= modulus; otherwise exponent zero gives 1. Negative exponent:
// crypto_error(-2), null. No modulus and a power that could reach 2^29 bits: crypto_error(-3),
// null, before anything is sized. The slot may hold the base or the exponent.
TZCRYPTO_API bignum* bn_mod_exp(const bignum* base, const bignum* exponent, const bignum* modulus, bignum** slot);

// The extended Euclidean algorithm on truncated division: g = the last nonzero remainder of a and
// b (a when b is zero; its sign is what the truncated remainders give, non-negative for
// non-negative operands) and x0 with a x0 + b y = g. Each slot may be null. Outputs are written in
// this order: g to g_slot, g - a x0 (the multiple b y, not y) to by_slot, x0 to x_slot. With
// inverse_mode not 0, g must be +1 (else crypto_error(-6), -1, slots untouched) and a negative x0
// gets b added. Slots may hold a or b, except that none may hold a when by_slot is given.
// Returns 0, or -1 (-6, or -7 for no memory).
TZCRYPTO_API int bn_euclid(int inverse_mode, const bignum* a, const bignum* b, bignum** x_slot, bignum** by_slot,
              bignum** g_slot);

// bn_euclid with inverse_mode 0.
TZCRYPTO_API int bn_gcd_ext(const bignum* a, const bignum* b, bignum** x_slot, bignum** by_slot, bignum** g_slot);

// The greatest common divisor as bn_euclid gives it (bn_gcd(12, -18) is -6); null on failure.
TZCRYPTO_API bignum* bn_gcd(const bignum* a, const bignum* b, bignum** slot);

// The x with a x = 1 modulo m, in 0 to m - 1 for a positive m; null after crypto_error(-6) when
// the greatest common divisor of a and m is not +1, or (-7) no memory.
TZCRYPTO_API bignum* bn_mod_inverse(const bignum* a, const bignum* m, bignum** slot);

// ---- Prime tests and prime search ------------------------------------------------------------

// The 1025 odd primes 3 to 8171, increasing.
extern TZCRYPTO_API const uint16_t small_primes[1025];

// 1 when base^(n - 1) mod n is one, else 0. Every prime that does not divide base passes, and so
// do some composites (341 to base 2; Carmichael numbers to every base coprime to them). base
// below 2 or n at most 1: crypto_error(-5), 0. No memory: crypto_error(-7), 0.
TZCRYPTO_API int bn_fermat_test(const bignum* n, uint32_t base);

// 1 when |n| passes the strong probable-prime test for (strength + 1) / 2 bases (one when
// strength is below 2); 0 for a composite, for 0, 1 and even numbers above 2; 2 and 3 pass without
// a draw. Each base is drawn with bn_random_below(|n| - 1, next_byte), 4 x length(n) bytes a draw,
// until it is neither 0 nor 1; after 64 such draws in a row the base is 2 instead, so that a
// stuck source cannot hold the test for ever. A prime always passes; a composite passes each
// base with probability at most 1/4 only when the bases are uniform, which a biased or
// predictable source does not give. No memory: crypto_error(-7), 0.
TZCRYPTO_API int bn_miller_rabin(const bignum* n, int strength, next_byte_fn next_byte);

// The words 0 to top of w modulo d (not 0); 0 when top is negative.
TZCRYPTO_API uint32_t words_mod_word(const uint32_t* w, int32_t top, uint32_t d);

// The smallest probable prime at or after start (with `safe`, a p with (p - 1) / 2 also probable
// prime), tested by bn_fermat_test with base `test` when test > 0, else by bn_miller_rabin with
// strength -test (INT_MIN counts as INT_MAX). Zero when the first one found is not below `bound`
// (may be null); the search goes on until it finds one, at any distance. Zero, a negative start of
// any length, and a one-word start up to 8171 are answered from small_primes alone (2 for a start
// of at most 2), ignoring bound, test and safe beyond the checks below. Above that the candidates
// are sieved by small_primes, with `safe` both q and 2q + 1, so a safe search from below 16344
// passes over the safe primes whose half is in the table (from 8172 it gives 16487). The slot may
// hold start when its capacity is at least L + 1 words, L being length(bound), or length(start) + 1
// without a bound (else crypto_error(-5), null, start untouched); the search then runs in that
// record, which is replaced only if a candidate outgrows it. test 1 (a Fermat base every number
// fails) with a start that the table does not answer: crypto_error(-5), null, before any other
// check. Bound negative, 0 or 1: crypto_error(-5), null; start at or above bound:
// crypto_error(-4), null. No memory: crypto_error(-7), null; when that happens during the search,
// the record in the slot is left holding zero, so a start searched in place is lost.
TZCRYPTO_API bignum* bn_next_prime(const bignum* start, const bignum* bound, int test, int safe, next_byte_fn next_byte,
                      bignum** slot);

// ---- Montgomery arithmetic -------------------------------------------------------------------
// For an odd modulus n of L words and R = 2^(32 L).

// r = R mod n, r2 = R^2 mod n and ninv = n^-1 mod 2^32 into their slots. Returns 0, or -1 after
// crypto_error(-7) (no memory) or (-6) an even n; the slots keep what they hold at that moment.
TZCRYPTO_API int bn_mont_setup(const bignum* n, bignum** ninv_slot, bignum** r_slot, bignum** r2_slot);

// base^|exponent| mod n with the constants bn_mont_setup made for n; base of at most L words.
// Exponent zero gives 1 mod n. No memory: crypto_error(-7), null.
TZCRYPTO_API bignum* bn_mont_exp(const bignum* ninv, const bignum* r, const bignum* r2, const bignum* base,
                    const bignum* exponent, const bignum* n, bignum** slot);

// out = x y 2^(-32 count) mod n, all arrays of `count` words, for x and y below the odd n;
// k = n^-1 mod 2^32 (ninv's word). out must not overlap x or y. Past 511 words it needs working
// storage: without it, crypto_error(-7) and out is zero.
TZCRYPTO_API void words_mont_mul(uint32_t* out, const uint32_t* x, const uint32_t* y, const uint32_t* n, int32_t count,
                    uint32_t k);

// -1, 0 or +1 as the count-word array a is below, equal to or above b.
TZCRYPTO_API int words_cmp(const uint32_t* a, const uint32_t* b, int32_t count);

// a = a - b over count words; returns the final borrow, 0 or -1.
TZCRYPTO_API int words_sub(uint32_t* a, const uint32_t* b, int32_t count);

#endif
