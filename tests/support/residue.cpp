#include "support/residue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__x86_64__)
#include "crypto/x86_state.h"
#endif

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TZ_RESIDUE_VALGRIND_HEADER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TZ_RESIDUE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TZ_RESIDUE_ASAN 1
#endif
#endif

namespace residue {
namespace {

constexpr uint8_t paint_byte = 0xA5;

// Keeps the compiler from dropping stores to a chunk about to be freed, or the chunk itself.
inline void keep(void* p) { __asm__ __volatile__("" : : "r"(p) : "memory"); }

bool under_valgrind() {
#ifdef TZ_RESIDUE_VALGRIND_HEADER
  if (RUNNING_ON_VALGRIND) return true;
#endif
  // Without the header: valgrind preloads its own libraries into every program it runs.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

#if defined(__x86_64__)
// Whether the processor has AVX-512 and the operating system keeps its state: then the registers
// copied are zmm0 to zmm31 whole, which the library's AVX-512 code may have used.
bool has_avx512() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if ((x86_state::saved() & x86_state::avx512) != x86_state::avx512) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0;
  }();
  return yes;
}
#endif

// Paints the span below the caller's frame (and a little more, for the frames in between).
__attribute__((noinline)) void paint() {
  uint8_t area[stack_span + 4096];
  std::memset(area, paint_byte, sizeof area);
  // Keeps the stores: the area is read as far as the compiler knows.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

// Paints, calls, and copies, all from one frame: the call's frames lie in the painted span, and the
// copy is made by this frame's own instructions, before any other call can write there.
__attribute__((noinline)) void paint_call_copy(void (*call)(void*), void* context, uint8_t* stack_copy,
                                               uint8_t* register_copy) {
  paint();
  call(context);
  uintptr_t sp = 0;
#if defined(__x86_64__)
  if (has_avx512())
    __asm__ __volatile__(
        "vmovdqu64 %%zmm0, 0(%0)\n\tvmovdqu64 %%zmm1, 64(%0)\n\tvmovdqu64 %%zmm2, 128(%0)\n\t"
        "vmovdqu64 %%zmm3, 192(%0)\n\tvmovdqu64 %%zmm4, 256(%0)\n\tvmovdqu64 %%zmm5, 320(%0)\n\t"
        "vmovdqu64 %%zmm6, 384(%0)\n\tvmovdqu64 %%zmm7, 448(%0)\n\tvmovdqu64 %%zmm8, 512(%0)\n\t"
        "vmovdqu64 %%zmm9, 576(%0)\n\tvmovdqu64 %%zmm10, 640(%0)\n\tvmovdqu64 %%zmm11, 704(%0)\n\t"
        "vmovdqu64 %%zmm12, 768(%0)\n\tvmovdqu64 %%zmm13, 832(%0)\n\tvmovdqu64 %%zmm14, 896(%0)\n\t"
        "vmovdqu64 %%zmm15, 960(%0)\n\tvmovdqu64 %%zmm16, 1024(%0)\n\tvmovdqu64 %%zmm17, 1088(%0)\n\t"
        "vmovdqu64 %%zmm18, 1152(%0)\n\tvmovdqu64 %%zmm19, 1216(%0)\n\tvmovdqu64 %%zmm20, 1280(%0)\n\t"
        "vmovdqu64 %%zmm21, 1344(%0)\n\tvmovdqu64 %%zmm22, 1408(%0)\n\tvmovdqu64 %%zmm23, 1472(%0)\n\t"
        "vmovdqu64 %%zmm24, 1536(%0)\n\tvmovdqu64 %%zmm25, 1600(%0)\n\tvmovdqu64 %%zmm26, 1664(%0)\n\t"
        "vmovdqu64 %%zmm27, 1728(%0)\n\tvmovdqu64 %%zmm28, 1792(%0)\n\tvmovdqu64 %%zmm29, 1856(%0)\n\t"
        "vmovdqu64 %%zmm30, 1920(%0)\n\tvmovdqu64 %%zmm31, 1984(%0)"
        :
        : "r"(register_copy)
        : "memory");
  else
    __asm__ __volatile__(
        "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 16(%0)\n\tmovdqu %%xmm2, 32(%0)\n\tmovdqu %%xmm3, 48(%0)\n\t"
        "movdqu %%xmm4, 64(%0)\n\tmovdqu %%xmm5, 80(%0)\n\tmovdqu %%xmm6, 96(%0)\n\tmovdqu %%xmm7, 112(%0)\n\t"
        "movdqu %%xmm8, 128(%0)\n\tmovdqu %%xmm9, 144(%0)\n\tmovdqu %%xmm10, 160(%0)\n\tmovdqu %%xmm11, 176(%0)\n\t"
        "movdqu %%xmm12, 192(%0)\n\tmovdqu %%xmm13, 208(%0)\n\tmovdqu %%xmm14, 224(%0)\n\tmovdqu %%xmm15, 240(%0)"
        :
        : "r"(register_copy)
        : "memory");
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
  (void)register_copy;
  __asm__ __volatile__("mov %%esp, %0" : "=r"(sp));
#elif defined(__aarch64__)
  (void)register_copy;
  __asm__ __volatile__("mov %0, sp" : "=r"(sp));
#else
  (void)register_copy;
#endif
  if (sp == 0) return;
  const volatile uint8_t* below = reinterpret_cast<const volatile uint8_t*>(sp - stack_span);
  for (std::size_t i = 0; i < stack_span; ++i) stack_copy[i] = below[i];
}

std::string hex(const uint8_t* bytes, std::size_t n) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

}  // namespace

std::string stack_unavailable() {
#ifdef TZ_RESIDUE_ASAN
  return "AddressSanitizer keeps frames apart from the stack: a stack scan means nothing";
#else
  if (under_valgrind()) return "under valgrind, reads below the stack pointer are errors";
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
  return "";
#else
  return "no way to read the stack pointer on this architecture";
#endif
#endif
}

std::string heap_unavailable() {
  if (under_valgrind()) return "valgrind's allocator does not hand back what was freed last";
  // The allocator must give back the chunk just freed, its contents past the free list's links.
  constexpr std::size_t size = 200;
  auto* first = static_cast<uint8_t*>(std::malloc(size));
  if (first == nullptr) return "no memory";
  std::memset(first, 0x5C, size);
  keep(first);
  std::free(first);
  auto* again = static_cast<uint8_t*>(std::malloc(size));
  keep(again);
  // Read through volatile: to the compiler, a fresh chunk holds nothing worth reading.
  const volatile uint8_t* seen = again;
  bool reused = again == first;
  for (std::size_t i = 32; reused && i < size; ++i) reused = seen[i] == 0x5C;
  if (again != nullptr) std::memset(again, 0, size);
  keep(again);
  std::free(again);
  return reused ? "" : "this allocator does not hand back the chunk freed last with its contents";
}

stack_image capture_stack(void (*call)(void*), void* context) {
  stack_image image;
  image.stack.assign(stack_span, 0);
#if defined(__x86_64__)
  image.registers.assign(has_avx512() ? 2048 : 256, 0);
#endif
  paint_call_copy(call, context, image.stack.data(), image.registers.empty() ? nullptr : image.registers.data());
  std::size_t lowest = 0;
  while (lowest < stack_span && image.stack[lowest] == paint_byte) ++lowest;
  image.depth = stack_span - lowest;
  return image;
}

namespace {

// Wipes what earlier code freed, so that what a scan finds is the call's: many chunks of every small
// size (the allocator's bins hold more than a scan takes, and reorder them as it moves chunks between
// bins; the tests' oracles free numbers unwiped), and the larger chunks small ones may be carved from.
void wipe_chunks(std::size_t size, int count) {
  std::vector<uint8_t*> chunks(static_cast<std::size_t>(count));
  for (uint8_t*& chunk : chunks) {
    chunk = static_cast<uint8_t*>(std::malloc(size));
    if (chunk == nullptr) continue;
#if defined(__GLIBC__)
    std::memset(chunk, 0, malloc_usable_size(chunk));
#else
    std::memset(chunk, 0, size);
#endif
    keep(chunk);
  }
  for (uint8_t* chunk : chunks) std::free(chunk);
}

void clear_freed() {
  for (std::size_t size = 16; size <= 1024; size += 16) wipe_chunks(size, 128);
  for (std::size_t size = 2048; size <= 1024 * 1024; size *= 2) wipe_chunks(size, 4);
}

}  // namespace

std::vector<uint8_t> capture_freed_heap() {
  constexpr int per_size = 16;
  std::vector<uint8_t> copy;
  copy.reserve(per_size * 1024 * 64);
  for (std::size_t size = 16; size <= 1024; size += 16) {
    uint8_t* chunks[per_size];
    for (uint8_t*& chunk : chunks) {
      chunk = static_cast<uint8_t*>(std::malloc(size));
      if (chunk == nullptr) continue;
      // The whole chunk: a smaller request may get the chunk a larger buffer was freed from.
#if defined(__GLIBC__)
      const std::size_t usable = malloc_usable_size(chunk);
#else
      const std::size_t usable = size;
#endif
      keep(chunk);
      const volatile uint8_t* seen = chunk;
      for (std::size_t i = 0; i < usable; ++i) copy.push_back(static_cast<uint8_t>(seen[i]));
      std::memset(chunk, 0, usable);
      keep(chunk);
    }
    for (uint8_t* chunk : chunks) std::free(chunk);
  }
  return copy;
}

void needles::add(const std::string& name, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (std::size_t offset = 0; offset + 4 <= length; offset += 4) {
    const uint8_t* g = p + offset;
    if (g[0] == 0 || g[1] == 0 || g[2] == 0 || g[3] == 0) continue;
    if (g[0] == g[1] && g[1] == g[2] && g[2] == g[3]) continue;
    const std::string label = name + "[" + std::to_string(offset) + "]";
    groups.push_back({label, {g[0], g[1], g[2], g[3]}});
    groups.push_back({label + " reversed", {g[3], g[2], g[1], g[0]}});
  }
}

void needles::add_sequence(const std::string& name, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (length != 0) sequences.push_back({name, std::vector<uint8_t>(p, p + length)});
}

void needles::add_xor_pair(const std::string& name, const void* value) {
  pair p{name, {}};
  std::memcpy(p.value, value, 8);
  pairs.push_back(p);
}

std::string needles::find(const std::vector<uint8_t>& memory, const char* where) const {
  return find_in(memory, where, false);
}

std::string needles::find_in(const std::vector<uint8_t>& memory, const char* where, bool stack) const {
  // On the stack, a place is told by its depth below the calling frame.
  auto at = [&](std::size_t i) {
    return stack ? std::to_string(memory.size() - i) + " bytes below the frame" : "offset " + std::to_string(i);
  };
  std::string found;
  const std::size_t n = memory.size();
  for (const group& g : groups) {
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      if (std::memcmp(&memory[i], g.bytes, 4) != 0) continue;
      found += g.name + " (" + hex(g.bytes, 4) + ") in " + where + " at " + at(i) + "\n";
    }
  }
  for (const sequence& q : sequences) {
    for (std::size_t i = 0; i + q.bytes.size() <= n; ++i) {
      if (std::memcmp(&memory[i], q.bytes.data(), q.bytes.size()) == 0)
        found += q.name + " (" + std::to_string(q.bytes.size()) + " bytes) in " + where + " at " + at(i) + "\n";
    }
  }
  for (const pair& p : pairs) {
    for (std::size_t i = 0; i + 16 <= n; ++i) {
      bool match = true;
      for (int k = 0; match && k < 8; ++k) match = (memory[i + k] ^ memory[i + 8 + k]) == p.value[k];
      if (match)
        found += p.name + " (" + hex(p.value, 8) + ") as the XOR of two halves in " + where + " at " +
                 std::to_string(i) + ": " + hex(&memory[i], 16) + "\n";
    }
  }
  return found;
}

std::string needles::find(const stack_image& image) const {
  std::string found = find_in(image.stack, "the stack", true);
  if (!image.registers.empty()) found += find_in(image.registers, "the vector registers", false);
  return found;
}

std::string left_behind(const needles& secrets, const std::function<void()>& call) {
  const std::string heap_why = heap_unavailable();
  if (heap_why.empty()) clear_freed();
  stack_image image = capture_stack(call);
  // Taken before anything is freed here: the stack's copy holds whatever the call left.
  std::vector<uint8_t> heap;
  if (heap_why.empty()) heap = capture_freed_heap();
  std::string found = secrets.find(image);
  if (heap_why.empty()) {
    found += secrets.find(heap);
  } else {
#if defined(__GLIBC__)
    found += "released heap not scanned: " + heap_why + "\n";
#endif
  }
  // The copies hold what was found; wiped, a later scan does not find it again in their memory.
  for (std::vector<uint8_t>* copy : {&image.stack, &image.registers, &heap}) {
    std::memset(copy->data(), 0, copy->size());
    keep(copy->data());
  }
  return found;
}

}  // namespace residue
