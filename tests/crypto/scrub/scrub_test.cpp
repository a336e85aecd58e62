// The stack scrub: once tz_burn_stack returns, every byte of the stack it claims below its
// caller's frame is zero, whatever earlier frames left there, the padding and saved registers of
// its own frames included; only the slots of the call itself (its return address, and on 32-bit
// x86 the argument it is passed) sit at the top.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/secret.h"
#include "support/residue.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)

constexpr std::size_t span = 32 * 1024;
constexpr uint8_t stale = 0xA5;  // what frames that held secrets left
#if defined(__x86_64__)
constexpr std::size_t call_slots = 8;
#else
constexpr std::size_t call_slots = 32;  // the argument, the padding that aligns it, the return address
#endif

// Fills more than the span below the caller's frame with stale bytes.
__attribute__((noinline)) void leave_stale() {
  uint8_t area[span + 4096];
  std::memset(area, stale, sizeof area);
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

// Leaves stale bytes, scrubs `bytes`, and copies the span below this frame as the scrub left it,
// before any other call writes there.
__attribute__((noinline)) void scrub_from_here(std::size_t bytes, uint8_t* copy) {
  leave_stale();
  uintptr_t sp = 0;
#if defined(__x86_64__)
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#else
  __asm__ __volatile__("mov %%esp, %0" : "=r"(sp));
#endif
  tz_burn_stack(bytes);
  const volatile uint8_t* below = reinterpret_cast<const volatile uint8_t*>(sp - span);
  for (std::size_t i = 0; i < span; ++i) copy[i] = below[i];
}

TEST(StackScrub, ClearsTheWholeRegionItClaims) {
  if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A single byte, a whole KiB, a size it rounds up, the most the library scrubs.
  for (std::size_t bytes : {std::size_t{1}, std::size_t{1024}, std::size_t{5000}, std::size_t{16 * 1024}}) {
    SCOPED_TRACE(bytes);
    const std::size_t claimed = (bytes + 1023) / 1024 * 1024;
    std::vector<uint8_t> copy(span);
    scrub_from_here(bytes, copy.data());
    std::string left;
    for (std::size_t depth = call_slots + 1; depth <= claimed; ++depth) {
      const uint8_t b = copy[span - depth];
      if (b != 0) left += " " + std::to_string(depth) + (b == stale ? " (stale)" : "");
    }
    EXPECT_EQ("", left) << "bytes below the caller's frame, by depth, that the scrub did not clear";
  }
}

#else

TEST(StackScrub, ClearsTheWholeRegionItClaims) {
  GTEST_SKIP() << "on this processor the scrub leaves its own frame, at the top of the region, as it was";
}

#endif

}  // namespace
