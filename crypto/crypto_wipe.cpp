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
constexpr std::size_t burn_chunk = 1024;

// The area is taken from the stack in one piece just below this frame and wiped whole: a chain of
// fixed frames, each wiping its own array, leaves the padding of every frame as it was, and a
// secret a callee spilled there with it.
__attribute__((noinline)) void burn(std::size_t bytes) {
  auto* area = static_cast<unsigned char*>(__builtin_alloca(bytes));
  wipe_memset(area, 0, bytes);
  // An empty asm that reads the area keeps the stores and the area itself.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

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

void tz_burn_stack(std::size_t bytes) {
  burn((bytes + burn_chunk - 1) / burn_chunk * burn_chunk);
  tz_clear_vector_registers();
}
