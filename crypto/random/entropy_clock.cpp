#include "crypto/random/entropy.h"

#include <ctime>

// CLOCK_MONOTONIC in whole milliseconds: a read costs some 30 ns through the vDSO, so a value
// holds for tens of thousands of reads, and the number of reads per step jitters with the
// machine. The C library's clock() is no use here: it counts CPU time in microseconds through
// a system call, so it moves at every read and no sample would ever complete.
long entropy_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned, so that where long has 32 bits the count wraps after 24.8 days of uptime instead
  // of overflowing; the generator only compares the values.
  const unsigned long ms =
      static_cast<unsigned long>(now.tv_sec) * 1000u + static_cast<unsigned long>(now.tv_nsec / 1000000);
  return static_cast<long>(ms);
}
