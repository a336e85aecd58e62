// Inside the library: how secrets are handled beyond wiping them.
//
// Constant flow. No secret may choose a branch, a memory address or a loop count. The check build
// (TZ_CTGRIND) proves it by machine: the check program marks secrets undefined for valgrind's
// memcheck, which then reports every branch or address that depends on them. Where a value
// derived from secrets becomes public by design (a candidate prime rejected, a key blob refused),
// the library declassifies it at one named point with tz_declassify; in the normal build that is
// nothing at all, so the product depends on nothing.
//
// Stack scrubbing. Compilers spill secrets to stack slots that no wipe of a named variable reaches.
// A public routine that handles secrets runs its work in a callee and then scrubs the stack that
// callee used: tz_burn_stack writes zeros over `bytes` below the caller's frame, every byte of
// them, the frames' padding included.
#ifndef TZ_CRYPTO_SECRET_H
#define TZ_CRYPTO_SECRET_H

#include <cstddef>
#include <type_traits>

#ifdef TZ_CTGRIND
#include <valgrind/memcheck.h>
#define TZ_CT_SECRET(address, bytes) VALGRIND_MAKE_MEM_UNDEFINED((address), (bytes))
#define TZ_CT_PUBLIC(address, bytes) VALGRIND_MAKE_MEM_DEFINED((address), (bytes))

// The check build's link-time seam: called with each value tz_declassify is about to make public,
// so that the check program can count what a routine reveals (ct_declassifying.cpp does nothing).
void tz_ct_declassifying(const void* value, std::size_t bytes);
#define TZ_CT_DECLASSIFYING(address, bytes) tz_ct_declassifying((address), (bytes))
#else
#define TZ_CT_SECRET(address, bytes) ((void)(address), (void)(bytes))
#define TZ_CT_PUBLIC(address, bytes) ((void)(address), (void)(bytes))
#define TZ_CT_DECLASSIFYING(address, bytes) ((void)(address), (void)(bytes))
#endif

// A value that becomes public here. Every call names, in a comment, why it may.
template <typename T>
inline T tz_declassify(T value) {
  TZ_CT_DECLASSIFYING(&value, sizeof value);
  TZ_CT_PUBLIC(&value, sizeof value);
  return value;
}

// Clears every vector register the processor has and the operating system keeps (on x86 the
// xmm, ymm or zmm registers, and the opmask registers), which no call may expect to keep.
void tz_clear_vector_registers();

// Writes zeros over `bytes` bytes of stack (rounded up to whole KiB) just below the slot of the
// call's return address: below the caller's frame, every byte of the frames its earlier callees
// used. On x86 it has no frame of its own, so nothing of it is left there either; elsewhere the
// padding of its own frame, at the top of the region, keeps what it held.
void tz_wipe_stack(std::size_t bytes);

// Clears the vector registers, then the `bytes` bytes of stack below the caller's frame. Inlined,
// so that the wipe runs from the caller's frame and takes the vector clearing's frame with the rest.
__attribute__((always_inline)) inline void tz_burn_stack(std::size_t bytes) {
  tz_clear_vector_registers();
  tz_wipe_stack(bytes);
}

// The stack to scrub after a routine's work, from the most it was measured to use in an optimised
// build with room to spare: an unoptimised build gives every value a slot of its own and takes
// several times as much.
constexpr std::size_t tz_stack_bytes(std::size_t optimised) {
#ifdef __OPTIMIZE__
  return optimised;
#else
  return 4 * optimised;
#endif
}

// Runs `work` in a frame of its own: were it inlined into the caller, its spills would sit in the
// caller's frame, above the scrub.
template <typename Work>
__attribute__((noinline)) auto tz_run_below(Work& work) -> decltype(work()) {
  return work();
}

// Runs `work` (a callable whose frames hold secrets), then scrubs `bytes` of stack below the
// caller: the frames `work` used. Returns what `work` returns.
template <typename Work>
inline auto tz_scrubbed(std::size_t bytes, Work&& work) -> decltype(work()) {
  if constexpr (std::is_void_v<decltype(work())>) {
    tz_run_below(work);
    tz_burn_stack(bytes);
  } else {
    auto result = tz_run_below(work);
    tz_burn_stack(bytes);
    return result;
  }
}

#endif
