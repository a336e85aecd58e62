// Working storage for one call of the number layers: a block on the stack or the heap, wiped
// before it is released, and carved into typed pieces by the same code that sizes it.
#ifndef TZ_CRYPTO_BIGNUM_LIMBS_BN_ARENA_H
#define TZ_CRYPTO_BIGNUM_LIMBS_BN_ARENA_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "crypto/crypto.h"

namespace bn_limbs {

// ---- Working storage -------------------------------------------------------------------------

// Storage for one call's working values: on the stack up to a few KiB, beyond that one malloc
// block. Wiped before it is released, since working values may be secrets. get() is null when the
// block could not be had (or its size cannot be expressed).
class scratch {
 public:
  explicit scratch(uint64_t bytes) : bytes_(bytes) {
    if (bytes <= sizeof(inline_))
      data_ = inline_;
    else if (bytes <= PTRDIFF_MAX)
      data_ = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  }
  ~scratch() {
    if (data_ == nullptr) return;
    crypto_wipe(data_, static_cast<size_t>(bytes_));
    if (data_ != inline_) std::free(data_);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  unsigned char* get() const { return data_; }

 private:
  alignas(16) unsigned char inline_[4096];
  unsigned char* data_ = nullptr;
  uint64_t bytes_;
};

// Hands out pieces of a block one after another. An arena made without a block only counts: its
// pieces are null, and used() is then the size a block must have for the same pieces. So a
// routine's layout is one function of an arena, run once to size the block and once to carve it;
// no second sum elsewhere has to agree with it.
class arena {
 public:
  arena() = default;
  // Carves the storage at base, of any type (the one place raw storage changes type).
  template <typename T>
  explicit arena(T* base) : base_(reinterpret_cast<unsigned char*>(base)) {}

  // A piece of `count` values of type T, aligned to `align` bytes (at least T's own).
  template <typename T>
  T* take(uint64_t count, size_t align = alignof(T)) {
    static_assert(alignof(T) <= base_align, "the block's own alignment serves the type");
    const uint64_t step = align < base_align ? align : base_align;
    used_ = (used_ + step - 1) / step * step;
    // Beyond the block's own alignment the piece's start depends on the block's address: room
    // for the worst case is reserved either way, so counting and carving agree.
    const uint64_t slack = align > base_align ? align - 1 : 0;
    if (count > (UINT64_MAX - used_ - slack) / sizeof(T)) {
      overflow_ = true;
      return nullptr;
    }
    T* piece = nullptr;
    if (base_ != nullptr) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(base_ + used_);
      piece = reinterpret_cast<T*>(base_ + used_ + (align - at % align) % align);
    }
    used_ += slack + sizeof(T) * count;
    return piece;
  }

  // A piece of `bytes` bytes for an object of type T with storage of its own beyond its members
  // (a record's header and words).
  template <typename T>
  T* take_object(uint64_t bytes) {
    static_assert(alignof(T) <= base_align, "the block's own alignment serves the type");
    return reinterpret_cast<T*>(take<unsigned char>(bytes, alignof(T)));
  }

  // Bytes taken so far, or UINT64_MAX when a size could not be expressed.
  uint64_t used() const { return overflow_ ? UINT64_MAX : used_; }

 private:
  static constexpr size_t base_align = 16;
  unsigned char* base_ = nullptr;
  uint64_t used_ = 0;
  bool overflow_ = false;
};

// A block sized by a dry run of carve(arena&) and then carved by it. ok() is false when the block
// could not be had; the pieces are then not carved.
class carved {
 public:
  template <typename Carve>
  explicit carved(Carve&& carve) {
    arena count;
    carve(count);
    block_.emplace(count.used());
    if (block_->get() == nullptr) return;
    arena pieces(block_->get());
    carve(pieces);
    ok_ = true;
  }
  bool ok() const { return ok_; }

 private:
  std::optional<scratch> block_;
  bool ok_ = false;
};

}  // namespace bn_limbs

#endif
