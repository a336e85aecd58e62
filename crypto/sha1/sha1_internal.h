// The SHA-1 compression paths, for the tests and benchmarks that run each one. Internal to the
// library.
#ifndef TZ_CRYPTO_SHA1_SHA1_INTERNAL_H
#define TZ_CRYPTO_SHA1_SHA1_INTERNAL_H

#include <cstdint>

#include "crypto/sha1/sha1.h"

namespace sha1_internal {

enum class sha1_path {
  automatic,       // the SHA instructions when the processor has them, else portable
  portable,        // plain C++, on every processor
  sha_extensions,  // x86's SHA instructions; portable where the processor lacks them
};

// Whether this processor has the SHA instructions (and the SSSE3 and SSE4.1 they are used with).
// Read once from the CPU's feature bits; the same answer for the life of the process.
bool sha_extensions_available();

// sha1_digest with the path chosen by the caller. sha1_digest uses sha1_path::automatic.
void digest(sha1_path path, sha1_context* context, const uint8_t* data, uint32_t length, uint8_t* output);

// Compresses `blocks` consecutive 64-byte blocks at `data` into the chaining values `h`.
using compress_fn = void (*)(uint32_t h[5], const uint8_t* data, uint32_t blocks);
void compress_portable(uint32_t h[5], const uint8_t* data, uint32_t blocks);
// Only on x86 builds, and only to be called when sha_extensions_available().
void compress_sha_extensions(uint32_t h[5], const uint8_t* data, uint32_t blocks);

}  // namespace sha1_internal

#endif
