#include "crypto/crypto.h"

#include <cstring>

namespace {
// Calling memset through a volatile pointer keeps the compiler from proving the stores dead.
void* (*const volatile wipe_memset)(void*, int, std::size_t) = std::memset;
}  // namespace

void crypto_wipe(void* data, std::size_t length) {
  if (length != 0) wipe_memset(data, 0, length);
}
