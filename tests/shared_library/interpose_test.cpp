// A program linked with libtzcrypto.so that defines the library's two seams itself: the
// library's own calls must reach these definitions, as they do when the archive is linked.
#include <cstdint>
#include <cstdio>

#include "crypto/crypto.h"
#include "crypto/des/des.h"
#include "crypto/random/entropy.h"

namespace {
int last_error = 0;
long clock_reads = 0;
}  // namespace

void crypto_error(int code) { last_error = code; }

// A clock that moves at every read: the generator must refuse it, having read it.
long entropy_clock() { return ++clock_reads; }

int main() {
  int failures = 0;
  const uint8_t key[24] = {};
  if (des3_schedule(key, 4, nullptr) != nullptr || last_error != CRYPTO_ERR_BAD_INPUT) {
    std::printf("FAIL: des3_schedule with four keys did not report through this crypto_error (%d)\n",
                last_error);
    ++failures;
  }
  last_error = 0;
  entropy_state state{};
  uint8_t block[8];
  if (entropy_fill(&state, block, sizeof block) != -1 || clock_reads == 0 || last_error != CRYPTO_ERR_CLOCK) {
    std::printf("FAIL: entropy_fill did not read this entropy_clock (%ld reads, error %d)\n", clock_reads,
                last_error);
    ++failures;
  }
  std::printf("%d passed, %d failed\n", 2 - failures, failures);
  return failures == 0 ? 0 : 1;
}
