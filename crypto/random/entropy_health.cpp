// Continuous health tests of NIST SP 800-90B, section 4.4, on the four-bit values the pool takes.
// A value that repeats there adds nothing to the pool, whatever the upper bits of the counts did,
// so the tests watch the values and not the whole counts.
//
// Entropy claim: H = 1 bit of min-entropy per value, a quarter of what a value can hold. A
// working millisecond clock gives much more: its samples run to tens of thousands of reads and
// jitter by hundreds, and the most-common-value estimate of their low nibbles comes to about 3.6
// bits on the machine this was tuned on. The claim is a floor below which the clock counts as
// broken; how many samples a block takes is still decided by the generator's own estimate.
// False alarms: alpha = 2^-20 for each test, the rate section 4.4 suggests.
//
// Repetition count test (4.4.1): C = 1 + ceil(20 / H) = 21. A source of H bits per value repeats
// one C - 1 = 20 more times in a row with probability at most 2^(-20 H) = alpha.
//
// Adaptive proportion test (4.4.2): windows of W = 512 values (the window for values that are
// not single bits); a window fails when C of its values equal its first. C = 1 + CRITBINOM(W,
// 2^-H, 1 - alpha), the least C with P(X >= C) <= alpha for X ~ Binomial(512, 1/2). Summed
// exactly over the integers (Python: sum(math.comb(512, k) for k in range(c, 513)) / 2**512),
// P(X >= 310) = 1.04e-6 > alpha = 9.54e-7 >= P(X >= 311) = 6.66e-7: C = 311, the value of the
// standard's table for H = 1.
//
// There is no start-up test over 1024 values (4.3): a key takes some 120 samples, a millisecond
// clock step each, and 1024 more would make the command about nine times slower. The repetition
// test works from the first value; the proportion test needs the longer runs that a poor clock
// gets from the generator's own estimate (thousands of samples for a steady clock).
#include "crypto/random/entropy.h"

int entropy_health_test(entropy_health* health, uint32_t sample) {
  const uint32_t value = sample & 15;
  int status = 0;

  if (health->run_length != 0 && value == health->run_value) {
    if (++health->run_length >= ENTROPY_RCT_CUTOFF) status = -1;
  } else {
    health->run_value = value;
    health->run_length = 1;
  }

  if (health->window_seen == 0) {
    health->window_value = value;
    health->window_matches = 1;
  } else if (value == health->window_value && ++health->window_matches >= ENTROPY_APT_CUTOFF) {
    status = -1;
  }
  if (++health->window_seen == ENTROPY_APT_WINDOW) health->window_seen = 0;
  return status;
}
