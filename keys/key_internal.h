// What the key objects' sources share. Internal to the library.
#ifndef TZ_KEYS_KEY_INTERNAL_H
#define TZ_KEYS_KEY_INTERNAL_H

#include <cstddef>

#include "crypto/secret.h"

// Stack a key operation clears below its caller when it returns. Measured at -O2 on x86-64: some
// 400 bytes for encrypt or decrypt, 500 for sign or verify, 700 for generate; the rest is room for
// a DES engine of another shape.
constexpr std::size_t key_operation_stack = tz_stack_bytes(4096);

#endif
