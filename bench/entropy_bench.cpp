// Key generation as the command does it, and the entropy generator under it, on the real clock.
// The time is the wait for the clock: clock_steps is how far the millisecond clock moved.
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"
#include "keys/crypto_key.h"

namespace {

void BM_TripleDesKeyGenerate(benchmark::State& state) {
  long steps = 0;
  for (auto _ : state) {
    TripleDesKey key(nullptr);
    const long start = entropy_clock();
    if (key.generate() != 0) {
      state.SkipWithError("generate failed");
      break;
    }
    steps += entropy_clock() - start;
  }
  state.counters["clock_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TripleDesKeyGenerate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_EntropyFill24(benchmark::State& state) {
  long steps = 0;
  uint8_t out[24];
  for (auto _ : state) {
    entropy_state generator;
    std::memset(&generator, 0, sizeof generator);
    const long start = entropy_clock();
    if (entropy_fill(&generator, out, sizeof out) != 0) {
      state.SkipWithError("entropy_fill failed");
      break;
    }
    steps += entropy_clock() - start;
    crypto_wipe(&generator, sizeof generator);
    benchmark::DoNotOptimize(out);
  }
  state.counters["clock_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EntropyFill24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
