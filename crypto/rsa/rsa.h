// RSA: key pairs generated into key blobs, the public blob and the modulus of a private blob, and
// the raw RSA operation on a block. No padding or message formatting: the caller prepares blocks.
//
// Key blobs. A key lives only in a byte string; every number in it is unsigned, most significant
// byte first, filled with zero bytes at the front to its field size. With B the modulus size in
// bits, nb = (B + 7) / 8 and pb = (B + 15) / 16:
//
//     offset 0   kind: 16 (0x10) private key in CRT form, 17 (0x11) private
//                key as modulus and private exponent, 18 (0x12) public key
//     offset 1   B, two bytes, high byte first
//     offset 3   the fields of the kind:
//       kind 16  p, q, dP = d mod (p - 1), dQ = d mod (q - 1),
//                qInv = q^-1 mod p, pb bytes each; p above q, B even;
//                3 + 5 pb bytes in all
//       kind 17  n, then d, nb bytes each; 3 + 2 nb bytes in all
//       kind 18  n, nb bytes, then the public exponent as a counted
//                exponent; 4 + nb + L bytes in all
//
// A counted exponent is one length byte L (0 to 255) followed by the L bytes of the exponent.
// Private blobs do not hold the public exponent; only the public blob does.
//
// A generated key: p and q are probable primes of exactly B/2 bits each with their two top bits
// set, so n = p q has exactly B bits, and e d = 1 modulo (p - 1)(q - 1).
//
// Ownership. A blob that a routine obtains itself comes from malloc and is the caller's, released
// with free; private blobs hold the key's secrets, so wipe them (crypto_wipe) before that. Every
// working value is wiped before its memory is released. Pointers are never null and buffers are
// as large as stated: that is the caller's part, not checked.
//
// Failures go to crypto_error (crypto/crypto.h) with the code named, then the routine returns null
// or 0. No memory: crypto_error(-7) everywhere. The routines keep no state; calls on different
// blobs may run at once.
#ifndef TZ_CRYPTO_RSA_RSA_H
#define TZ_CRYPTO_RSA_RSA_H

#include <cstdint>

#include "crypto/bignum/bignum.h"
#include "crypto/tzcrypto_export.h"

// The counted exponent 01 03: e = 3.
extern TZCRYPTO_API const uint8_t rsa_exponent_3[2];
// The counted exponent 03 01 00 01: e = 65537.
extern TZCRYPTO_API const uint8_t rsa_exponent_65537[4];

// Generates a key pair of `bits` bits with the public exponent `exponent` (a counted exponent)
// and writes the private blob into `out`, or, when `out` is null, into a new buffer of exactly
// the blob's size (for 1024 bits: 323 bytes of kind 16, 259 of kind 17). Returns the blob.
//
// The flag word: bits 0-6 the kind, 16 or 17; bit 7 ignored; bits 8-15 the test selector t that
// picks the probable-prime test of the prime search: 0 a strong (Miller-Rabin) test with strength
// 12 (6 bases) when bits is 512 or more and 80 (40 bases) below; 2 to 11 a Fermat test to base t;
// 12 to 255 a strong test with strength t ((t + 1) / 2 bases). Bits 16-31 must be zero.
//
// Every random byte comes from `next_byte` (see bignum.h), in an order fixed by the algorithm: the
// same bytes give the same key, whatever the kind.
//
// Refused with crypto_error(-5) and null, before anything is drawn or written:
//   - bits odd, or outside 64 to 65534. The two size bytes hold at most 65535. Halves of at
//     least 32 bits keep every candidate far above the prime search's table of small primes,
//     whose one-word shortcut (taken below about 26 bits) can hand back a prime too large for its
//     field, and leave millions of primes to choose from, so the redraws below come to an end;
//   - a kind other than 16 or 17, or any of flag bits 16-31 set (a negative flag word);
//   - t = 1: the Fermat test refuses base 1, so no candidate would ever pass;
//   - an exponent below 3 or even (an empty counted exponent is 0): an even e is never coprime to
//     p - 1, so no prime would ever be accepted.
//
// The search itself draws again when the prime it reaches is not below 2^(bits/2), when p - 1 is
// not coprime to e, or when q - 1 equals p - 1; any odd e of at least 3 leaves enough primes. A
// byte source that cannot give a key is refused with crypto_error(-5) and null, nothing written:
// one that gives the same draw three times in a row, or whose draws are turned down 1000 times
// in a row for one prime (a sound source, with any exponent, almost never more than a hundred).
//
// What time and memory addresses show. Each prime is sought from a draw by a sieved search: a
// window of odd numbers in a row (128 for each 32-bit word of the draw: 4096 for a key of 2048
// bits) is sieved at once, and its survivors, the numbers that no odd prime up to 8171 divides,
// are tested one at a time, lowest first, until one passes. Made public are:
//   - how many draws were made, and why each was turned down: no probable prime below
//     2^(bits/2) from it, p - 1 not coprime to e, q - 1 equal to p - 1;
//   - for each draw, how many windows were sieved (one, but for about one draw in 10^5), and how
//     many survivors of each window were tested, all of which failed but the last;
//   - for each survivor tested with the strong test, how many bases it took and how many draws
//     each base took (a base of 0 or 1 is drawn again), which the bytes drawn show anyway;
//   - whether a number tested, the prime accepted included, less one has more than 32 trailing
//     zero bits (one in 2^32), which changes the strong test's way through it;
//   - whether a draw's top 32-bit word came out zero (one draw in 2^32), before its top bits are
//     set: a drawn record shows its length.
// Nothing else: not where in its window a survivor lay nor which small primes divide which
// numbers, nothing more about the primes accepted or the exponents derived from them. No secret
// is left on the stack or in freed memory.
TZCRYPTO_API uint8_t* rsa_generate(int bits, int flags, const uint8_t* exponent, uint8_t* out, next_byte_fn next_byte);

// Writes the public blob (kind 18) of the private blob `private_blob` (kind 16 or 17) with the
// counted exponent `exponent` into `out`, or, when `out` is null, into a new buffer of exactly
// 4 + nb + L bytes. Returns the blob. n is written as rsa_blob_modulus writes it, and the counted
// exponent follows it. A private blob that rsa_blob_modulus refuses: crypto_error(-5), null, and
// a buffer obtained here released (a caller's `out` may have received the three header bytes).
TZCRYPTO_API uint8_t* rsa_public_blob(const uint8_t* private_blob, const uint8_t* exponent, uint8_t* out);

// Writes n of the private blob `private_blob` into `out`, most significant byte first, and returns
// the number of bytes written. Kind 17: the nb bytes of its n field. Kind 16: p q, which must
// take exactly nb bytes, as it does in a well-formed blob. `out` holds nb bytes. Any other kind,
// or a kind-16 product of more or fewer than nb bytes: crypto_error(-5), 0, nothing written.
// Neither the time taken nor the memory addresses touched depend on p and q beyond their product
// n, which is public (the same holds for rsa_public_blob), and no secret is left on the stack or
// in freed memory.
TZCRYPTO_API int rsa_blob_modulus(const uint8_t* private_blob, uint8_t* out);

// Replaces the nb-byte block at `data`, read as an unsigned number x, by its image under the key
// `blob`, always written as exactly nb bytes, and returns nb. Kind 18: x^e mod n. Kind 17:
// x^d mod n. Kind 16: the same through p and q (two half-size powers, combined with qInv). A
// block at or above n is reduced. With a private key (kinds 16 and 17) neither the time taken nor
// the memory addresses touched depend on the key's secret fields or on the block, and no secret is
// left on the stack or in freed memory.
//
// The caller passes a whole, well-formed blob; what can be seen not to be a key is refused with
// crypto_error(-8), 0 and `data` untouched: a kind other than 16, 17 or 18; kind 16 with an odd
// B, with p or q even, q below 3, p not above q, dP or dQ zero, or with an image that does not
// fit nb bytes; kinds 17 and 18 with n even or below 3, or an exponent (d or e) of zero.
TZCRYPTO_API int rsa_transform(const uint8_t* blob, uint8_t* data);

#endif
