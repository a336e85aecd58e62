/*
 * Defines the two functions the library calls out to, so that tests can steer time and see errors.
 * entropy_clock asks the installed script for its value, or else reads the monotonic clock, while
 * crypto_error appends to a list. Script, count and list are globals, so one script is in force at
 * a time: a second ScriptedClock replaces the first, and destroying either brings back the real
 * clock.
 */
#include "support/seams.h"

#include <ctime>
#include <memory>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"

namespace seams {
namespace {
std::function<long()>* script = nullptr;
uint64_t script_reads = 0;
std::vector<int> error_codes;
}  // namespace

ScriptedClock::ScriptedClock(std::function<long()> next) {
  delete script;
  script = new std::function<long()>(std::move(next));
  script_reads = 0;
}

ScriptedClock::~ScriptedClock() {
  delete script;
  script = nullptr;
}

uint64_t ScriptedClock::reads() const { return script_reads; }

std::function<long()> held_values(std::function<uint32_t(uint32_t n)> reads_of, long first) {
  struct State {
    uint32_t n = 0;
    uint32_t left = 0;
    bool started = false;
  };
  auto state = std::make_shared<State>();
  // The state is shared by pointer, so copies of the returned function go on from one position.
  return [state, reads_of, first]() {
    if (!state->started) {
      state->started = true;
      state->left = reads_of(0);
    }
    while (state->left == 0) state->left = reads_of(++state->n);
    --state->left;
    return first + static_cast<long>(state->n);
  };
}

// n = 5 gives 33 and n = 6 wraps to 20; as 3 and 16 share no factor, sixteen values of n in a row
// give sixteen different counts.
uint32_t jitter_reads(uint32_t n) { return 18 + (3 * n) % 16; }
std::function<long()> jittery_clock() { return held_values(jitter_reads); }

void clear_errors() { error_codes.clear(); }
std::vector<int> errors() { return error_codes; }

}  // namespace seams

long entropy_clock() {
  if (seams::script != nullptr) {
    ++seams::script_reads;
    return (*seams::script)();
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + static_cast<long>(now.tv_nsec / 1000000);
}

void crypto_error(int code) { seams::error_codes.push_back(code); }
