#include <cstdlib>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"
#include "crypto/secret.h"
#include "keys/key_internal.h"
#include "keys/crypto_key.h"

namespace {
constexpr uint32_t kTripleDesKeyLength = 24;
}

TripleDesKey::TripleDesKey(MessageDigest* digest_object) : CryptoKey(digest_object) {}

const char* TripleDesKey::name() { return "3DES"; }

int TripleDesKey::generate() {
  // Spilled registers below this frame hold key bytes and the entropy record's copies.
  return tz_scrubbed(key_operation_stack, [this] {
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(kTripleDesKeyLength));
    if (bytes == nullptr) return 1;
    // A new record for every key, so every key comes from new clock measurements.
    entropy_state entropy{};
    int status = entropy_fill(&entropy, bytes, kTripleDesKeyLength);
    crypto_wipe(&entropy, sizeof entropy);
    if (status != 0) {
      crypto_wipe(bytes, kTripleDesKeyLength);
      std::free(bytes);
      return 1;
    }
    release_key();
    set_key_length(kTripleDesKeyLength);
    set_key_bytes(bytes);
    return 0;
  });
}
