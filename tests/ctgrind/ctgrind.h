// The constant-flow check: each case runs library routines on inputs marked secret, under
// valgrind's memcheck, which reports every branch and memory address that depends on them.
// Results are declassified (ctgrind::reveal) before the case looks at them.
//
// A case that is expected to leak (a variable-time path run on purpose) shows that the check can
// see a leak: scripts/ctgrind requires memcheck to report errors for it.
#ifndef TZ_TESTS_CTGRIND_CTGRIND_H
#define TZ_TESTS_CTGRIND_CTGRIND_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "crypto/secret.h"

namespace ctgrind {

struct test_case {
  const char* name;
  void (*run)();
  bool leaks;  // expected to be reported
};

// Adds a case to the program's list; used by TZ_CTGRIND_CASE.
int add(const test_case& c);

inline void secret(const void* address, size_t bytes) { TZ_CT_SECRET(address, bytes); }
inline void reveal(const void* address, size_t bytes) { TZ_CT_PUBLIC(address, bytes); }

// What the library has made public so far (tz_declassify, through the check build's seam): every
// value, and those of them that held a secret bit when it did.
struct declassified {
  uint64_t values;
  uint64_t secret;
};
declassified declassified_so_far();

// A failed expectation ends the run with status 3, apart from valgrind's error status.
inline void expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ctgrind: expectation failed: %s\n", what);
  std::exit(3);
}

// Deterministic test bytes: a small generator of our own, so the check needs nothing else.
struct bytes_source {
  uint64_t state;
  uint8_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint8_t>(state >> 56);
  }
  void fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = next();
  }
};

}  // namespace ctgrind

#define TZ_CTGRIND_CAT2(a, b) a##b
#define TZ_CTGRIND_CAT(a, b) TZ_CTGRIND_CAT2(a, b)
// TZ_CTGRIND_CASE(name, leaks) { body }
#define TZ_CTGRIND_CASE(name, leaks)                                                          \
  static void TZ_CTGRIND_CAT(ctgrind_case_, name)();                                          \
  static const int TZ_CTGRIND_CAT(ctgrind_added_, name) =                                     \
      ctgrind::add({#name, TZ_CTGRIND_CAT(ctgrind_case_, name), leaks});                       \
  static void TZ_CTGRIND_CAT(ctgrind_case_, name)()

#endif
