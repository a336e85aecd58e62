// The BMI2 and ADX kernels for 64-bit limbs on x86-64.
#include "crypto/bignum/bn_kernels.h"

#ifdef TZ_BN_HAVE_ADX_KERNELS

#include <cpuid.h>

namespace {

// Both flags come from EBX of CPUID leaf 7, subleaf 0; a return of 0 means the processor lacks
// that leaf, which counts as no support.
bool processor_has_adx() {
  unsigned a, b, c, d;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_BMI2) != 0 && (b & bit_ADX) != 0;
}

constexpr bn_kernels::set<uint64_t> adx_kernels = {&bn_limbs::mul_basecase<uint64_t>,
                                                   &bn_limbs::sqr_basecase<uint64_t>,
                                                   &bn_limbs::addmul_1<uint64_t>,
                                                   &bn_kernels::portable_mont_mul<uint64_t>,
                                                   &bn_kernels::portable_mont_sqr<uint64_t>,
                                                   bn_limbs::karatsuba_from<uint64_t>,
                                                   "adx"};

}  // namespace

const bn_kernels::set<uint64_t>* bn_kernels::adx_set() {
  // The processor is asked once, on the first call, and the static keeps the answer; C++ makes
  // that initialisation thread-safe. Callers must handle the null returned without both
  // extensions.
  static const bool available = processor_has_adx();
  return available ? &adx_kernels : nullptr;
}

#endif
