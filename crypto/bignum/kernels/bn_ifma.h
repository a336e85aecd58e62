// A kernel: Montgomery products on AVX-512 IFMA (bn_x86_ifma.cpp), as the lane kernel of
// bn_kernels::ifma_set(), for moduli of 8 to 128 64-bit limbs (512 to 8192 bits).
//
// One modulus, or two side by side: RSA's private operation in CRT form takes two powers of the
// same length modulo two different secret primes, and there the products of both are interleaved
// so that each fills the other's waits. The length is public, the value need not be: any odd
// modulus that fits the limbs is served, and everything runs in constant flow.
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/limbs/bn_limbs.h"

#if defined(TZ_BN_HAVE_WIDE) && defined(__x86_64__)
#define TZ_BN_HAVE_IFMA 1
#endif

namespace bn_ifma {

#ifdef TZ_BN_HAVE_IFMA

// Whether this processor has AVX-512 F and IFMA and the operating system keeps their registers;
// decided once.
bool available();

constexpr size_t smallest = 8, largest = 128;

// Whether the products serve moduli of n 64-bit limbs.
constexpr bool serves(size_t n) { return n >= smallest && n <= largest; }

// The 52-bit limbs of a modulus of n 64-bit limbs: 52 L >= 64 n + 2 (so that 4m <= R), rounded
// up to an even count, and from 40 on to a multiple of four, so that fewer lengths need code of
// their own (a product takes L steps: below 40 a step saved counts most); and the lanes of a value
// in memory, whole rows of eight.
constexpr size_t limbs52(size_t n) {
  const size_t exact = (64 * n + 2 + 51) / 52;
  return exact <= 40 ? (exact + 1) / 2 * 2 : (exact + 3) / 4 * 4;
}
constexpr size_t lanes(size_t n) { return (limbs52(n) + 7) / 8 * 8; }

// The radix 2^52 form's Montgomery factor is 2^(52 L), not the 2^(64 n) of 64-bit limbs: a value
// enters this kernel's form from the 64-bit form (x 2^(64n) mod m) by one product with
// 2^entry_shift(n) in that 64-bit form.
constexpr size_t entry_shift(size_t n) { return 104 * limbs52(n) - 128 * n; }

#else

inline bool available() { return false; }
constexpr bool serves(size_t) { return false; }

#endif

}  // namespace bn_ifma

#endif
