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
}  // namespace

void tz_burn_stack(std::size_t bytes) { burn((bytes + burn_chunk - 1) / burn_chunk); }
