// Finding secrets that a call leaves behind: on the stack below its caller's frame, in the vector
// registers, and in heap memory it released.
//
// Stack: capture_stack paints a span below the frame that makes the call, makes the call from that
// frame, and copies the span as the call left it before anything else runs there; on x86-64 it
// copies the vector registers too (all 32 zmm registers where the processor has AVX-512). Heap: capture_freed_heap asks malloc for chunks of every
// small size and copies them; glibc hands back the chunks freed last first, so what a call released
// shows there. It wipes the chunks before it frees them again, so calling it before the call under
// test clears what earlier code left. The allocator's own links overwrite the first 16 bytes of a
// free chunk, so a secret shows there only from its 17th byte on.
//
// A needle set then looks in the copies for every 4-byte group of each secret, in its order and
// reversed (a 32-bit word spilled in either byte order), and for two 8-byte halves side by side
// whose XOR gives a secret (a digest folded into a key, its halves still in memory).
//
// Typical use:
//   if (auto why = residue::stack_unavailable(); !why.empty()) GTEST_SKIP() << why;
//   residue::needles secrets;
//   secrets.add("key", key, 24);
//   EXPECT_EQ("", residue::left_behind(secrets, [&] { routine(...); }));
#ifndef TZ_TESTS_SUPPORT_RESIDUE_H
#define TZ_TESTS_SUPPORT_RESIDUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace residue {

// Bytes below the calling frame that capture_stack paints and copies.
constexpr std::size_t stack_span = 64 * 1024;

// Why a stack scan means nothing in this build or run (AddressSanitizer moves frames to a heap of
// its own, valgrind forbids reads below the stack pointer, an architecture this helper does not
// know); empty when it means something.
std::string stack_unavailable();
// Why a scan of released heap means nothing here (the allocator does not hand back what was freed
// last, as under AddressSanitizer or valgrind); empty when it means something.
std::string heap_unavailable();

struct stack_image {
  std::vector<uint8_t> stack;      // the stack_span bytes below the calling frame, lowest address first
  std::vector<uint8_t> registers;  // xmm0 to xmm15 on x86-64, zmm0 to zmm31 with AVX-512; empty elsewhere
  std::size_t depth = 0;           // how far below the calling frame the call wrote
};

// Runs call(context) from a frame below which stack_span bytes were painted, and returns what it
// left there.
stack_image capture_stack(void (*call)(void*), void* context);

template <typename Call>
stack_image capture_stack(Call&& call) {
  using callable = std::remove_reference_t<Call>;
  return capture_stack([](void* c) { (*static_cast<callable*>(c))(); }, const_cast<void*>(static_cast<const void*>(&call)));
}

// Copies of the chunks malloc hands out next, for every size from 16 to 1024 bytes in steps of 16,
// several of each; each chunk is wiped and freed again after it is copied.
std::vector<uint8_t> capture_freed_heap();

class needles {
 public:
  // Every 4-byte group of the `length` bytes at `bytes` (from offset 0 in steps of 4), in its order
  // and reversed. Groups that hold a zero byte or four equal bytes are left out: ordinary data
  // matches them by chance.
  void add(const std::string& name, const void* bytes, std::size_t length);
  // The `length` bytes at `bytes` whole and in order, whatever they hold: for values that the
  // groups leave out, such as a table of all-zero and all-one masks that selects a secret index.
  void add_sequence(const std::string& name, const void* bytes, std::size_t length);
  // Two 8-byte halves side by side whose XOR is the 8 bytes at `value`.
  void add_xor_pair(const std::string& name, const void* value);
  // How many groups and pairs are looked for.
  std::size_t size() const { return groups.size() + pairs.size() + sequences.size(); }

  // One line per find (which secret, which group, where); empty when nothing was found.
  std::string find(const std::vector<uint8_t>& memory, const char* where = "heap") const;
  std::string find(const stack_image& image) const;

 private:
  struct group {
    std::string name;
    uint8_t bytes[4];
  };
  struct pair {
    std::string name;
    uint8_t value[8];
  };
  std::string find_in(const std::vector<uint8_t>& memory, const char* where, bool stack) const;

  struct sequence {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<group> groups;
  std::vector<pair> pairs;
  std::vector<sequence> sequences;
};

// What `call` leaves of `secrets` on the stack and in heap it released (the heap cleaned first),
// one line per find; empty when nothing was found. Where glibc's allocator should allow a heap scan
// and does not, that is a line too, so that the scan cannot be lost unseen. The caller has checked
// stack_unavailable.
std::string left_behind(const needles& secrets, const std::function<void()>& call);

}  // namespace residue

#endif
