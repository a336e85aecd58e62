// MD5 message digest (RFC 1321), in one call or over several calls.
#ifndef TZ_CRYPTO_RANDOM_MD5_H
#define TZ_CRYPTO_RANDOM_MD5_H

#include <cstdint>

#include "crypto/tzcrypto_export.h"

// Carries a message from one md5_digest call to the next. Owned by the caller.
struct md5_context {
  uint32_t state[4];    // chaining values A, B, C, D
  uint32_t byte_count;  // message bytes absorbed so far; always a multiple of 64
};

// Sets `context` to the start of a message (RFC 1321 initial values, count 0) and returns it.
// With a null `context` a new record is obtained with malloc, which the caller releases with
// free; returns null when none can be obtained (crypto_error is not called).
TZCRYPTO_API md5_context* md5_init(md5_context* context);

// One routine, three uses, chosen by which pointers are given:
//  - context null, output given: writes the 16-byte digest of the `length` bytes at `data`.
//  - context given, output null: absorbs the whole 64-byte blocks at `data` into `context`; the
//    last `length` mod 64 bytes are neither read nor counted, so the caller passes them again at
//    the start of its next call.
//  - context given, output given: writes the digest of what `context` absorbed followed by the
//    `length` bytes at `data`; `context` is left unchanged.
//  - both null: does nothing.
//
// `data` holds `length` bytes, may sit at any address (null when `length` is 0) and may be the
// same memory as `output` (the digest is written after all input is read); `output` has room
// for 16 bytes. A message is at most 2^32 - 1 bytes long, all calls together.
// The digest is A, B, C, D, each least significant byte first. Leaves nothing of the message, the
// chaining values or the digest on the stack below the caller or in the vector registers.
TZCRYPTO_API void md5_digest(md5_context* context, const uint8_t* data, uint32_t length, uint8_t* output);

#endif
