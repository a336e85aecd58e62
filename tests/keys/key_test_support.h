// What the key tests share: handing a key bytes of the test's choosing.
#ifndef TZ_TESTS_KEYS_KEY_TEST_SUPPORT_H
#define TZ_TESTS_KEYS_KEY_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keys/crypto_key.h"

namespace key_test {

// Gives the key its own copy of `bytes`, released by the key as a generated one would be.
inline void hold(CryptoKey& key, const std::vector<uint8_t>& bytes) {
  key.release_key();
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  key.set_key_bytes(copy);
  key.set_key_length(static_cast<uint32_t>(bytes.size()));
}

}  // namespace key_test

#endif
