// Key generation as the command does it, and the entropy generator under it, on the real clock.
// The time is the wait for the clock: clock_steps is how far the millisecond clock moved.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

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

// 24 bytes from a fresh record, with the health tests (entropy_fill, as the command runs) and
// without them, side by side.
void entropy_fill_24(benchmark::State& state, bool tested) {
  long steps = 0;
  uint8_t out[24];
  for (auto _ : state) {
    entropy_state generator;
    std::memset(&generator, 0, sizeof generator);
    entropy_health health{};
    const long start = entropy_clock();
    if (entropy_fill_tested(&generator, out, sizeof out, tested ? &health : nullptr) != 0) {
      state.SkipWithError("entropy_fill failed");
      break;
    }
    steps += entropy_clock() - start;
    crypto_wipe(&generator, sizeof generator);
    benchmark::DoNotOptimize(out);
  }
  state.counters["clock_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
void BM_EntropyFill24(benchmark::State& state) { entropy_fill_24(state, true); }
void BM_EntropyFill24Untested(benchmark::State& state) { entropy_fill_24(state, false); }
BENCHMARK(BM_EntropyFill24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5);
BENCHMARK(BM_EntropyFill24Untested)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5);

// What the health tests add to each sample, beside the clock step that every sample waits for.
void BM_EntropyHealthTest(benchmark::State& state) {
  entropy_health health{};
  uint32_t sample = 30000;
  for (auto _ : state) {
    sample += 7;  // never a run, and a window's first value a sixteenth of the time
    benchmark::DoNotOptimize(entropy_health_test(&health, sample));
  }
}
BENCHMARK(BM_EntropyHealthTest);

// What one read of the generator's clock costs, beside the C library's clock() it replaces.
void BM_EntropyClockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(entropy_clock());
}
BENCHMARK(BM_EntropyClockRead);

void BM_CLibraryClockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::clock());
}
BENCHMARK(BM_CLibraryClockRead);

// How many reads the clock holds each value for: the length of one sample, in reads.
void BM_EntropyClockReadsPerStep(benchmark::State& state) {
  uint64_t reads = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    long value = entropy_clock();
    while (entropy_clock() == value) {
    }
    value = entropy_clock();
    uint64_t held = 1;
    while (entropy_clock() == value) ++held;
    reads += held;
    ++steps;
  }
  state.counters["reads_per_step"] = benchmark::Counter(static_cast<double>(reads) / static_cast<double>(steps));
}
BENCHMARK(BM_EntropyClockReadsPerStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
