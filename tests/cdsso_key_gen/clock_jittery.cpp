#include "crypto/random/entropy.h"

namespace {
long value = 0;
long left = 18;
}

// A clock that holds value n for 18 + (3n mod 16) reads: steps of sixteen lengths in turn.
long entropy_clock() {
  if (left == 0) left = 18 + (3 * ++value) % 16;
  --left;
  return value;
}
