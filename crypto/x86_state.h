// Inside the library, on x86: the register state the operating system keeps for a process (XCR0).
// Vector code beyond the baseline may run only where the processor has the instructions and the
// operating system saves the registers they use.
#ifndef TZ_CRYPTO_X86_STATE_H
#define TZ_CRYPTO_X86_STATE_H

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

#include <cstdint>

namespace x86_state {

// The bits of XCR0 that AVX needs (the upper halves of the ymm registers) and that AVX-512 needs
// besides (the opmask registers, the upper halves of the zmm registers, zmm16 to zmm31).
constexpr uint64_t avx = 0x6, avx512 = 0xE6;

// XCR0, or 0 where the processor or the operating system does not say.
inline uint64_t saved() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return 0;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t{high} << 32 | low;
}

}  // namespace x86_state

#endif

#endif
