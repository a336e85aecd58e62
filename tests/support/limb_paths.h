// The limb paths a test runs the arithmetic on (bn_internal::limb_path), and of those the ones
// that run code of their own.
#ifndef TZ_TESTS_SUPPORT_LIMB_PATHS_H
#define TZ_TESTS_SUPPORT_LIMB_PATHS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/kernels/bn_ifma.h"

namespace test_data {

struct LimbPath {
  bn_internal::limb_path path;
  const char* name;
};

// The automatic path (the public routines) first, then the portable and the wide one, and the
// BMI2 and ADX and the AVX-512 IFMA kernels where this processor has them (a note names those it
// lacks).
inline std::vector<LimbPath> every_limb_path() {
  using bn_internal::limb_path;
  std::vector<LimbPath> p = {{limb_path::automatic, "automatic"}, {limb_path::portable, "portable"},
                             {limb_path::wide, "wide"}};
  if (bn_internal::adx_available())
    p.push_back({limb_path::adx, "adx"});
  else
    std::printf("note: the BMI2 and ADX kernels are not tested: this processor lacks them\n");
  if (bn_ifma::available())
    p.push_back({limb_path::ifma, "ifma"});
  else
    std::printf("note: the AVX-512 IFMA kernels are not tested: this processor lacks them\n");
  return p;
}

// What the records' routines (bn_mul, bn_mod_exp, bn_mont_exp, the public RSA operation) run
// on a path: the kernel set of 32-bit limbs on the portable path and in builds without 64-bit
// limbs, else that of 64-bit limbs.
inline const void* record_kernels(bn_internal::limb_path p) {
#ifdef TZ_BN_HAVE_WIDE
  if (p != bn_internal::limb_path::portable) return &bn_internal::kernels_for<uint64_t>(p);
#endif
  return &bn_internal::kernels_for<uint32_t>(p);
}

// Whether this build runs the portable code alone: a 32-bit build, whose tests run under
// user-mode emulation at a small fraction of the speed. Sweeps over the sizes then take a sample
// of them (in_sweep), the portable code meeting every size in the other builds too.
inline bool portable_build() { return !bn_internal::wide_available(); }
inline bool in_sweep(size_t length) { return !portable_build() || length % 4 == 0; }

// Those of the paths that run code of their own: a path whose kernels (kernels_of(path): the
// limb width and kernel set it runs, as any value that compares) are those of a path before it
// computes exactly what that one does, and is left out with a note. (The IFMA path is the
// automatic one on a processor that has it; every path is the portable one in a 32-bit build.)
template <typename Kernels>
std::vector<LimbPath> distinct_limb_paths(const std::vector<LimbPath>& paths, const Kernels& kernels_of) {
  std::vector<LimbPath> out;
  for (const LimbPath& p : paths) {
    const LimbPath* same = nullptr;
    for (const LimbPath& q : out)
      if (same == nullptr && kernels_of(q.path) == kernels_of(p.path)) same = &q;
    if (same == nullptr)
      out.push_back(p);
    else
      std::printf("note: the %s path runs the kernels of the %s one here: run once\n", p.name, same->name);
  }
  return out;
}

}  // namespace test_data

#endif
