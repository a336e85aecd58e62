// SHA-1 message digest (FIPS 180-1), in one call or over several calls.
#ifndef TZ_CRYPTO_SHA1_SHA1_H
#define TZ_CRYPTO_SHA1_SHA1_H

#include <cstdint>

#include "crypto/tzcrypto_export.h"

// Carries a message from one sha1_digest call to the next. Owned by the caller.
struct sha1_context {
  uint32_t state[5];    // chaining values H0 to H4
  uint32_t byte_count;  // message bytes absorbed so far; always a multiple of 64
};

// Sets `context` to the start of a message (FIPS 180-1 initial values, count 0) and returns it.
// With a null `context` a new record is obtained with malloc, which the caller releases with
// free; returns null when none can be obtained (crypto_error is not called).
TZCRYPTO_API sha1_context* sha1_init(sha1_context* context);

// One routine, three uses, chosen by which pointers are given:
//  - context null, output given: writes the 20-byte digest of the `length` bytes at `data`.
//  - context given, output null: absorbs the whole 64-byte blocks at `data` into `context`; the
//    last `length` mod 64 bytes are neither read nor counted, so the caller passes them again at
//    the start of its next call.
//  - context given, output given: writes the digest of what `context` absorbed followed by the
//    `length` bytes at `data`; `context` is left unchanged, so one absorbed prefix may be
//    finished with several tails.
//  - both null: does nothing.
//
// `data` holds `length` bytes, may sit at any address (null when `length` is 0) and may be the
// same memory as `output` (the digest is written after all input is read); `output` has room
// for 20 bytes. A message is at most 2^32 - 1 bytes long, all calls together. The digest is H0
// to H4, each most significant byte first. Leaves nothing of the message, the chaining values or
// the digest on the stack below the caller or in the vector registers.
TZCRYPTO_API void sha1_digest(sha1_context* context, const uint8_t* data, uint32_t length, uint8_t* output);

#endif
