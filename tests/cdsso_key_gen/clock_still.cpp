#include "crypto/random/entropy.h"

// A clock that never moves.
long entropy_clock() { return 1000; }
