#include "keys/message_digest.h"

#include <cstdlib>

#include "crypto/crypto.h"
#include "crypto/sha1/sha1.h"

namespace {
// Constant-initialised, so it is null before any static constructor of any file runs.
MessageDigest* first_digest = nullptr;
constexpr uint32_t sha_digest_length = 20;
}  // namespace

MessageDigest::~MessageDigest() = default;

void MessageDigest::set_default_digest(MessageDigest* d) {
  if (first_digest == nullptr) first_digest = d;
}

MessageDigest* MessageDigest::default_digest() { return first_digest; }

ShaDigest::ShaDigest() { set_default_digest(this); }

int ShaDigest::digest(uint32_t length, const uint8_t* data, uint32_t* out_length, uint8_t** out_bytes) {
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(sha_digest_length));
  if (bytes == nullptr) return 1;
  sha1_digest(nullptr, data, length, bytes);
  if (out_length == nullptr || out_bytes == nullptr) {
    // The digest of data that may be secret.
    crypto_wipe(bytes, sha_digest_length);
    std::free(bytes);
    return 1;
  }
  *out_length = sha_digest_length;
  *out_bytes = bytes;
  return 0;
}

const char* ShaDigest::name() { return "SHA"; }
