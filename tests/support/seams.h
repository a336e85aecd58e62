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

// Clears the record of crypto_error codes, and returns it.
void clear_errors();
std::vector<int> errors();

}  // namespace seams

#endif
