// A kernel: Montgomery products on AVX-512 IFMA (bn_x86_ifma.cpp), two at a time, as the pair
// slots of bn_kernels::ifma_set().
//
// RSA's private operation in CRT form takes two powers of the same length modulo two different
// secret primes. Here both run side by side, their products interleaved so that each fills the
// other's waits on the vector units. The moduli served are those of 16 and 32 64-bit limbs
// (1024- and 2048-bit primes, the halves of 2048- and 4096-bit keys); the length is public, the
// value need not be: any odd modulus that fits the limbs is served, and everything runs in
// constant flow.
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

// Whether the powers serve moduli of n 64-bit limbs.
constexpr bool serves(size_t n) { return n == 16 || n == 32; }

// The radix 2^52 form's Montgomery factor is 2^(52 L), not the 2^(64 n) of 64-bit limbs: a value
// enters this kernel's form from the 64-bit form (x 2^(64n) mod m) by one product with
// 2^entry_shift(n) in that 64-bit form.
constexpr size_t entry_shift(size_t n) { return 104 * ((64 * n + 51) / 52) - 128 * n; }

#else

inline bool available() { return false; }
constexpr bool serves(size_t) { return false; }

#endif

}  // namespace bn_ifma

#endif
