// A kernel: products and squares of 64-bit limbs on AVX-512 IFMA (bn_x86_ifma_mul.cpp), the
// basecase slots of bn_kernels::ifma_set(). Constant flow: the lengths choose every path.
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_MUL_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_IFMA_MUL_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/kernels/bn_ifma.h"

namespace bn_kernels {
template <typename L>
struct set;
}

namespace bn_ifma {

#ifdef TZ_BN_HAVE_IFMA

// Puts into k these products and squares (radix 2^52 for operands long enough to gain, k's
// own rows below that) and Karatsuba's thresholds over them.
void use_products(bn_kernels::set<uint64_t>& k);

// r[0 .. na + nb) = a b and r[0 .. 2n) = a a in radix 2^52 whatever the lengths (at least 1),
// which the set's basecases take from the lengths where they gain; for the tests and the
// benchmark that measured those. r overlaps no operand; b may be a. Only where available().
void mul_vectors(uint64_t* r, const uint64_t* a, size_t na, const uint64_t* b, size_t nb);
void sqr_vectors(uint64_t* r, const uint64_t* a, size_t n);

#endif

}  // namespace bn_ifma

#endif
