#include "crypto/crypto.h"
#include "crypto/secret.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include "crypto/x86_state.h"
#endif

namespace {
// Calling memset through a volatile pointer keeps the compiler from proving the stores dead.
void* (*const volatile wipe_memset)(void*, int, std::size_t) = std::memset;
}  // namespace

void crypto_wipe(void* data, std::size_t length) {
  if (length != 0) wipe_memset(data, 0, length);
}

namespace {
#if !defined(__x86_64__) && !defined(__i386__)
// The area is taken from the stack in one piece just below this frame and wiped whole: a chain of
// fixed frames, each wiping its own array, leaves the padding of every frame as it was, and a
// secret a callee spilled there with it.
__attribute__((noinline)) void burn(std::size_t bytes) {
  auto* area = static_cast<unsigned char*>(__builtin_alloca(bytes));
  wipe_memset(area, 0, bytes);
  // An empty asm that reads the area keeps the stores and the area itself.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx"), noinline)) void clear_avx() {
  __asm__ __volatile__("vzeroall"
                       :
                       :
                       : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                         "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

// vzeroall clears zmm0 to zmm15 whole; the rest one by one.
__attribute__((target("avx512f"), noinline)) void clear_avx512() {
  __asm__ __volatile__(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
      "kxorw %%k0, %%k0, %%k0\n\tkxorw %%k1, %%k1, %%k1\n\tkxorw %%k2, %%k2, %%k2\n\t"
      "kxorw %%k3, %%k3, %%k3\n\tkxorw %%k4, %%k4, %%k4\n\tkxorw %%k5, %%k5, %%k5\n\t"
      "kxorw %%k6, %%k6, %%k6\n\tkxorw %%k7, %%k7, %%k7"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
        "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
}

// How much vector state this processor has and its operating system keeps: 2 with AVX-512, 1 with
// AVX, 0 with the baseline's xmm registers alone.
int vector_state() {
  static const int state = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_AVX) == 0) return 0;
    const uint64_t saved = x86_state::saved();
    if ((saved & x86_state::avx) != x86_state::avx) return 0;
    if ((saved & x86_state::avx512) == x86_state::avx512 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 &&
        (b & bit_AVX512F) != 0)
      return 2;
    return 1;
  }();
  return state;
}
#endif

}  // namespace

// The vector registers are the caller's to lose at any call, so clearing them costs nothing in
// correctness: SIMD code (the SHA instructions, the C library's memcpy, which uses zmm16 to zmm31
// where it can) leaves secret words there, where a signal frame or a later spill would write them
// out. The baseline's pxor leaves the upper halves of wider registers as they were.
void tz_clear_vector_registers() {
#if defined(__x86_64__)
  const int state = vector_state();
  if (state == 2) {
    clear_avx512();
  } else if (state == 1) {
    clear_avx();
  } else {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
  }
#elif defined(__i386__) && defined(__SSE2__)
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Unwind information for the wipe's loop, where the compiler emits it: the return address stays
// where the stack pointer was on entry, kept in a register of its own while the pointer is moved.
#ifdef __GCC_HAVE_DWARF2_CFI_ASM
#define TZ_CFI(directive) directive "\n\t"
#else
#define TZ_CFI(directive)
#endif

// In assembly, with no frame: a function of C++ keeps saved registers and padding above the area
// it clears, and the padding holds what earlier frames left there. The stack pointer moves below
// the region while it is cleared, so that a signal's frame goes below it, and the region is cleared
// from the top down, so that a stack without room for it meets its guard page first, in steps that
// end exactly at its bottom (it is a whole number of KiB). x86-64 takes the 8 bytes below the
// return address first, so that its 16-byte stores fall on the 16-byte boundaries the stack keeps
// at a call, and clears those 8 bytes more than it claims.
__attribute__((naked)) void tz_wipe_stack(std::size_t) {
#if defined(__x86_64__)
  __asm__(
      "lea 1023(%rdi), %rcx\n\t"
      "and $-1024, %rcx\n\t"
      "jz 2f\n\t"
      "mov %rsp, %r8\n\t"
      TZ_CFI(".cfi_def_cfa_register %r8")
      "lea -8(%rsp), %rdx\n\t"
      "mov %rdx, %rsp\n\t"
      "sub %rcx, %rsp\n\t"
      "movq $0, (%rdx)\n\t"
      "pxor %xmm0, %xmm0\n"
      "1:\n\t"
      "sub $64, %rdx\n\t"
      "movups %xmm0, (%rdx)\n\t"
      "movups %xmm0, 16(%rdx)\n\t"
      "movups %xmm0, 32(%rdx)\n\t"
      "movups %xmm0, 48(%rdx)\n\t"
      "cmp %rsp, %rdx\n\t"
      "jne 1b\n\t"
      "mov %r8, %rsp\n\t"
      TZ_CFI(".cfi_def_cfa_register %rsp")
      "2:\n\t"
      "ret");
#else
  __asm__(
      "mov 4(%esp), %ecx\n\t"
      "add $1023, %ecx\n\t"
      "and $-1024, %ecx\n\t"
      "jz 2f\n\t"
      "mov %esp, %eax\n\t"
      TZ_CFI(".cfi_def_cfa_register %eax")
      "mov %esp, %edx\n\t"
      "sub %ecx, %esp\n"
      "1:\n\t"
      "sub $32, %edx\n\t"
      "movl $0, (%edx)\n\t"
      "movl $0, 4(%edx)\n\t"
      "movl $0, 8(%edx)\n\t"
      "movl $0, 12(%edx)\n\t"
      "movl $0, 16(%edx)\n\t"
      "movl $0, 20(%edx)\n\t"
      "movl $0, 24(%edx)\n\t"
      "movl $0, 28(%edx)\n\t"
      "cmp %esp, %edx\n\t"
      "jne 1b\n\t"
      "mov %eax, %esp\n\t"
      TZ_CFI(".cfi_def_cfa_register %esp")
      "2:\n\t"
      "ret");
#endif
}
#undef TZ_CFI
#else
void tz_wipe_stack(std::size_t bytes) {
  constexpr std::size_t chunk = 1024;
  burn((bytes + chunk - 1) / chunk * chunk);
}
#endif
