// Digest objects: an abstract message digest and its SHA-1 implementation, and the process's
// default digest object.
#ifndef TZ_KEYS_MESSAGE_DIGEST_H
#define TZ_KEYS_MESSAGE_DIGEST_H

#include <cstdint>

#include "crypto/tzcrypto_export.h"

// The abstract message digest: one operation, the digest of a message in a fresh buffer.
class TZCRYPTO_API MessageDigest {
 public:
  // The digest of the `length` bytes at `data` (the caller's part; null only for 0) in a fresh
  // buffer from malloc, handed out with its length only when the status is 0; the caller frees it.
  // Status 1 (nothing handed out) when no memory can be had or an out-pointer is null.
  virtual int digest(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) = 0;
  // The algorithm's name, a constant text.
  virtual const char* name() = 0;
  // Leaves the default digest as it is, even when it is this object.
  virtual ~MessageDigest();

  // Records `d` as the process's default digest unless one is recorded already: the first
  // registration wins. No lock: registrations belong to start-up, on one thread.
  static void set_default_digest(MessageDigest* d);
  // The first digest object that registered itself; null before any did.
  static MessageDigest* default_digest();
};

// SHA-1: 20-byte digests, name "SHA". Stateless; every object registers itself as the default
// digest when it is built (only the first one takes).
class TZCRYPTO_API ShaDigest : public MessageDigest {
 public:
  ShaDigest();
  int digest(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) override;
  const char* name() override;
};

// The process's SHA digest object, built before main and destroyed at exit; being the first
// digest object, it is the default digest. Defined in keys/global_sha_digest.cpp, which is not
// part of the library: a program that wants it compiles that file in itself, so that the
// object cannot be left out of the link.
extern ShaDigest global_sha_digest;

#endif
