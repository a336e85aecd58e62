// Inside the AVX-512 IFMA kernels: the compiler's intrinsics, and the attributes of the functions
// that use them. The library is built for the baseline processor: only functions marked TZ_IFMA
// use these instructions, and they run only after bn_ifma::available() says yes.
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_INTRINSICS_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_INTRINSICS_H

// Some compilers' intrinsics start from a deliberately undefined vector and warn about it (GCC
// where such an intrinsic is inlined into the kernels' code).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#define TZ_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))
#define TZ_IFMA_INLINE TZ_IFMA inline __attribute__((always_inline))
// The loops over the vectors of a value unrolled at every optimisation level, so that the vectors
// stay in registers (up to the 20 of an 8192-bit modulus).
#define TZ_UNROLL _Pragma("GCC unroll 32")

#endif
