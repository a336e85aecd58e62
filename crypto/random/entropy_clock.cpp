#include "crypto/random/entropy.h"

#include <ctime>

// CLOCK_MONOTONIC in whole milliseconds: a read costs some 30 ns through the vDSO, so a value
// holds for tens of thousands of reads, and the number of reads per step jitters with the
// machine. The C library's clock() is no use here: it counts CPU time in microseconds through
// a system call, so it moves at every read and no sample would ever complete.
long entropy_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + static_cast<long>(now.tv_nsec / 1000000);
}
