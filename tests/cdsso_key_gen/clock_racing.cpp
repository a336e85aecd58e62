#include "crypto/random/entropy.h"

namespace {
long ticks = 0;
}

// A clock that moves at every read.
long entropy_clock() { return ++ticks; }
