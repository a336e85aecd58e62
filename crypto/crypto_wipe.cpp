#include "crypto/crypto.h"
#include "crypto/secret.h"

#include <cstring>

namespace {
// Calling memset through a volatile pointer keeps the compiler from proving the stores dead.
void* (*const volatile wipe_memset)(void*, int, std::size_t) = std::memset;
}  // namespace

void crypto_wipe(void* data, std::size_t length) {
  if (length != 0) wipe_memset(data, 0, length);
}

namespace {
constexpr std::size_t burn_chunk = 1024;

// One KiB of this frame is wiped, then the next frame down, so the stack pointer walks down over
// the area. noinline keeps each call a frame of its own.
__attribute__((noinline)) void burn(std::size_t chunks) {
  unsigned char area[burn_chunk];
  wipe_memset(area, 0, sizeof area);
  if (chunks > 1) burn(chunks - 1);
  // An empty asm that reads the area keeps the call from becoming a jump, which would reuse the frame.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

// The vector registers are the caller's to lose at any call, so clearing them costs nothing in
// correctness: SIMD code (the SHA instructions, the C library's memcpy) leaves secret words there,
// where a signal frame or a later spill would write them out. Only the baseline registers, which
// every processor of the build target has.
inline void clear_vector_registers() {
#if defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15");
#elif defined(__i386__) && defined(__SSE2__)
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}
}  // namespace

void tz_burn_stack(std::size_t bytes) {
  burn((bytes + burn_chunk - 1) / burn_chunk);
  clear_vector_registers();
}
