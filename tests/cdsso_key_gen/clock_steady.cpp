#include "crypto/random/entropy.h"

namespace {
long reads = 0;
}

// A clock that moves one unit every 5 reads: every sample counts the same.
long entropy_clock() { return reads++ / 5; }
