// The tests' side of the library's link-time seams: a clock the test scripts, and a record of
// every code passed to crypto_error.
#ifndef TZ_TESTS_SUPPORT_SEAMS_H
#define TZ_TESTS_SUPPORT_SEAMS_H

#include <cstdint>
#include <functional>
#include <vector>

namespace seams {

// While one of these lives, every read of entropy_clock() returns next(); otherwise the clock
// is the real one. Counts the reads made while it lives.
class ScriptedClock {
 public:
  explicit ScriptedClock(std::function<long()> next);
  ~ScriptedClock();
  ScriptedClock(const ScriptedClock&) = delete;
  ScriptedClock& operator=(const ScriptedClock&) = delete;
  uint64_t reads() const;
};

// A script in which value n (0, 1, 2, ...) is held for reads_of(n) reads; values count up from
// `first`.
std::function<long()> held_values(std::function<uint32_t(uint32_t n)> reads_of, long first = 0);

// The jittery clock: value n held for 18 + (3n mod 16) reads. Its samples, 16 + (3n mod 16) (17
// for the first), have low nibbles that go through all sixteen values and never come one apart,
// so every entropy estimate finishes within a few dozen samples.
uint32_t jitter_reads(uint32_t n);
std::function<long()> jittery_clock();

// Clears the record of crypto_error codes, and returns it.
void clear_errors();
std::vector<int> errors();

}  // namespace seams

#endif
