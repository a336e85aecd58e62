// The kernel layer: the limb layer's hot routines as a set that can be swapped. The portable set
// is the templates of limbs/bn_limbs.h for every limb type; on x86-64 processors with BMI2 and
// ADX a set of kernels (bn_x86_adx.cpp) serves 64-bit limbs, and AVX-512 IFMA the modular powers
// of 8 to 128 limbs (bn_ifma.h) and long products and squares (bn_ifma_mul.h). Callers take a set once and call through it; which set
// `best` gives is decided once from the CPU's feature bits and never changes afterwards.
//
// A new kernel plugs in here: fill a `set` with its routines (any slot may be the portable one),
// return it from a function like adx_set(), map a `path` to it in for_path(), and add it to the
// kernel test, which holds every set to the portable one.
#ifndef TZ_CRYPTO_BIGNUM_KERNELS_BN_KERNELS_H
#define TZ_CRYPTO_BIGNUM_KERNELS_BN_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "crypto/bignum/limbs/bn_limbs.h"

namespace bn_kernels {

// A kernel that runs Montgomery products in a limb form of its own (AVX-512 IFMA's radix 2^52),
// for one modulus or for two side by side (the two powers of RSA's CRT form): the modular powers
// run on it where it serves the length and is faster. A value in that form is lanes(n) limbs for
// each modulus of n limbs, the halves one after the other; its Montgomery factor R' is the
// kernel's own. Values enter the form from ours (factor B^n) by one product with the constant
// c = our form of 2^entry_shift(n), and leave it by one product with 1. Every routine runs in
// constant flow; values are aligned to 64 bytes, and their lanes above the kernel's limbs are
// zero (the routines read whole rows and keep those lanes zero).
template <typename L>
struct lane_kernel {
  bool (*serves)(size_t n);
  size_t (*lanes)(size_t n);
  size_t (*entry_shift)(size_t n);
  // The constants of `halves` moduli m[h] of n limbs, with c[h] as above (or null, where no value
  // will enter by it), into
  // constants[0 .. constants_limbs(n, halves)): the moduli, the c and 1, each a value of the form,
  // then the -m^-1 in the kernel's radix.
  size_t (*constants_limbs)(size_t n, size_t halves);
  void (*prepare)(L* constants, const L* const* m, const L* const* c, size_t halves, size_t n);
  // One half: the n limbs at in (below 2^(64n)) in the kernel's limbs, and back.
  void (*to_lanes)(L* out, const L* in, size_t n);
  void (*from_lanes)(L* out, const L* in, size_t n);
  // Every half: r = a b / R' mod m, almost (below 2m), for a and b below 2m, or a below 2m and b
  // below 2^(64n). r may be a or b.
  void (*mul)(L* r, const L* a, const L* b, const L* constants, size_t n, size_t halves);
  // Every half: r = a a / R' mod m, almost (below 2m), for a below 2m, squared `times` times over
  // (at least once), the squares of a window in one call. r may be a.
  void (*sqr)(L* r, const L* a, const L* constants, size_t n, size_t halves, size_t times);
  // Every half h: out = table[index[h]], every row of the table read whole.
  void (*pick)(L* out, const L* table, size_t n, size_t entries, const L* index, size_t halves);
  // Clears the vector and mask registers the kernel used.
  void (*clear)();
  // The powers run here from these lengths up (n limbs): a fixed window on one modulus, a
  // sliding window on one, two moduli side by side.
  size_t single_from, walk_from, pair_from;
};

// Every routine but the Montgomery ones asked for variable time runs in constant flow: its trip
// counts and addresses depend on the sizes only, so a set's products serve secret operands.
template <typename L>
struct set {
  // r[0 .. na + nb) = a b, na >= nb >= 1; r overlaps neither operand.
  void (*mul_basecase)(L* r, const L* a, size_t na, const L* b, size_t nb);
  // r[0 .. 2n) = a a, n >= 1; r does not overlap a.
  void (*sqr_basecase)(L* r, const L* a, size_t n);
  // r[0 .. n) += a b (-= a b); returns the carry (borrow) out.
  L (*addmul_1)(L* r, const L* a, size_t n, L b);
  L (*submul_1)(L* r, const L* a, size_t n, L b);
  // r = a + b (a - b) over n limbs, n >= 0; returns the carry (borrow). r may be a or b.
  L (*add_n)(L* r, const L* a, const L* b, size_t n);
  L (*sub_n)(L* r, const L* a, const L* b, size_t n);
  // r = a b B^-n mod m (r = a a B^-n for sqr) for the odd m of n limbs and a b < m B^n (a below
  // m, b any n limbs, say), k = -m^-1 mod B. r may be a or b; tmp holds mont_tmp_limbs(n)
  // limbs. With constant_time false a set may take the final subtraction by a branch.
  void (*mont_mul)(L* r, const L* a, const L* b, const L* m, size_t n, L k, bool constant_time, L* tmp);
  void (*mont_sqr)(L* r, const L* a, const L* m, size_t n, L k, bool constant_time, L* tmp);
  // Products of equal lengths, and squares, from this many limbs up go by Karatsuba's method.
  size_t karatsuba_from;
  size_t karatsuba_sqr_from;
  const char* name;
  // Modular products in a form of the kernel's own, where the set has them.
  const lane_kernel<L>* lane = nullptr;
};

constexpr size_t mont_tmp_limbs(size_t n) { return 2 * n + 2; }

// The shortest operands any set takes Karatsuba's product from (bn_karatsuba.h); its working
// storage is sized by it.
template <typename L>
constexpr size_t karatsuba_from = 24;

template <typename L>
void portable_mont_mul(L* r, const L* a, const L* b, const L* m, size_t n, L k, bool constant_time, L* tmp) {
  bn_limbs::mont_mul(r, a, b, m, n, k, constant_time, tmp, tmp + n);
}
template <typename L>
void portable_mont_sqr(L* r, const L* a, const L* m, size_t n, L k, bool constant_time, L* tmp) {
  bn_limbs::mont_sqr(r, a, m, n, k, constant_time, tmp, tmp + n);
}

template <typename L>
constexpr set<L> portable_set = {&bn_limbs::mul_basecase<L>,
                                 &bn_limbs::sqr_basecase<L>,
                                 &bn_limbs::addmul_1<L>,
                                 &bn_limbs::submul_1<L>,
                                 &bn_limbs::add_n<L>,
                                 &bn_limbs::sub_n<L>,
                                 &portable_mont_mul<L>,
                                 &portable_mont_sqr<L>,
                                 karatsuba_from<L>,
                                 karatsuba_from<L>,
                                 "portable"};

// The BMI2 and ADX kernels, or null where the build or the processor lacks them; the same with
// the AVX-512 IFMA lane kernel (bn_ifma.h) and the IFMA products and squares (bn_ifma_mul.h).
#if defined(TZ_BN_HAVE_WIDE) && defined(__x86_64__)
#define TZ_BN_HAVE_ADX_KERNELS 1
const set<uint64_t>* adx_set();
const set<uint64_t>* ifma_set();
// The same kernels without asking the processor, for the constant-flow check: valgrind runs
// these instructions but hides ADX from the program's CPUID.
const set<uint64_t>& adx_kernels();
#else
inline const set<uint64_t>* adx_set() { return nullptr; }
inline const set<uint64_t>* ifma_set() { return nullptr; }
#endif

// The fastest set this processor runs.
template <typename L>
inline const set<L>& best() {
  return portable_set<L>;
}
#ifdef TZ_BN_HAVE_WIDE
template <>
inline const set<uint64_t>& best<uint64_t>() {
  static const set<uint64_t>& chosen = ifma_set() != nullptr  ? *ifma_set()
                                      : adx_set() != nullptr ? *adx_set()
                                                             : portable_set<uint64_t>;
  return chosen;
}
#endif

// Which kernels a caller asks for: the public routines take `automatic`; tests and benchmarks
// force each.
enum class path {
  automatic,  // the fastest this processor has: 64-bit limbs where available and worth it, else 32-bit
  portable,   // 32-bit limbs with 64-bit products: the path of 32-bit builds
  wide,       // 64-bit limbs with 128-bit products, portable code; falls back to portable where unavailable
  adx,        // 64-bit limbs with the BMI2 and ADX kernels; falls back to wide where unavailable
  ifma,       // AVX-512 IFMA for the modular powers, products and squares it serves, elsewhere as adx
};

// The kernel set for limbs of type L that a path runs.
template <typename L>
inline const set<L>& for_path(path) {
  return portable_set<L>;
}
#ifdef TZ_BN_HAVE_WIDE
template <>
inline const set<uint64_t>& for_path<uint64_t>(path p) {
  switch (p) {
    case path::portable:
    case path::wide:
      return portable_set<uint64_t>;
    case path::adx:
      return adx_set() != nullptr ? *adx_set() : portable_set<uint64_t>;
    case path::ifma:
      return ifma_set() != nullptr ? *ifma_set() : adx_set() != nullptr ? *adx_set() : portable_set<uint64_t>;
    case path::automatic:
      break;
  }
  return best<uint64_t>();
}
#endif

}  // namespace bn_kernels

#endif
