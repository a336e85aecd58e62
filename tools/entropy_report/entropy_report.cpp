// entropy_report: evidence of how much entropy this machine's clock gives the entropy generator.
//
// It draws keys as the command does, 24 bytes from a fresh record at a time, with the
// generator's own sampling loop on the library's own clock. The generator reads the clock
// through this program's entropy_clock (the link-time seam), which hands on the library clock's
// value and follows the loop read by read, so every sample the generator takes is seen whole
// (its pool keeps only the low four bits). The generator runs without its health tests here, so
// that a poor clock is measured rather than refused; the tests are then run on the same samples,
// one record a key as entropy_fill does, and their verdict reported.
//
// The report: the clock's step and read cost; a histogram of the samples and one of the four-bit
// values the pool receives; the generator's own Shannon estimate, from its histogram at the end
// of each block; the most-common-value estimate of NIST SP 800-90B (section 6.3.1) of the
// four-bit values, with its 99% upper bound; the health tests' verdict; and whether a block, at
// the fewest samples the generator took for one, holds the 96 bits it is credited with.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/random/entropy.h"

// The library's clock, built into this program a second time under this name.
long library_entropy_clock();

namespace {

// Follows the generator's reading loop: a sample opens with a read, counts the reads that
// repeat its value, and closes at the first that differs; a count of 0 is thrown away.
struct Tap {
  bool open = false;
  long first = 0;
  uint32_t held = 0;
  uint64_t reads = 0;
  std::vector<uint32_t> samples;
} tap;

constexpr uint32_t kBlockBytes = 8;
constexpr uint32_t kKeyBytes = 24;
constexpr double kClaimBits = 96;  // what the generator credits a block with

struct Clock {
  uint64_t reads = 0;
  uint64_t steps = 0;
  long smallest_step = 0;
  double nanoseconds = 0;
};

// Reads the clock directly in a tight loop for `steps` of its steps.
Clock measure_clock(uint64_t steps) {
  Clock c;
  auto start = std::chrono::steady_clock::now();
  long last = library_entropy_clock();
  while (c.steps < steps) {
    long now = library_entropy_clock();
    ++c.reads;
    if (now == last) continue;
    if (c.smallest_step == 0 || now - last < c.smallest_step) c.smallest_step = now - last;
    last = now;
    ++c.steps;
  }
  c.nanoseconds = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return c;
}

struct Block {
  uint32_t samples;
  double estimate_bits;  // the generator's Shannon estimate for the block, in bits
};

// The generator's estimate as it makes it at the end of a block: with n samples and counters h,
// the total of h * (log2_milli(n) - log2_milli(h)), in thousandths of a bit.
double generator_estimate(const entropy_state& state, uint32_t samples) {
  const uint32_t g = log2_milli(samples);
  uint64_t sum = 0;
  for (uint32_t h : state.histogram)
    if (h != 0) sum += uint64_t{h} * (g - log2_milli(h));
  return static_cast<double>(sum) / 1000;
}

std::string bar(uint64_t value, uint64_t largest, int width) {
  int n = largest == 0 ? 0 : static_cast<int>((value * width + largest / 2) / largest);
  return std::string(n, '#') + std::string(width - n, ' ');
}

// Sixteen rows between the 1st and 99th percentile; a sample cut short when the process lost
// the processor, or stretched by a clock step it slept through, lands below or above them.
void print_count_histogram(std::vector<uint32_t> samples) {
  const int kRows = 16;
  std::sort(samples.begin(), samples.end());
  const uint32_t low = samples[samples.size() / 100], high = samples[samples.size() * 99 / 100];
  const uint32_t width = (high - low) / kRows + 1;
  std::vector<uint64_t> rows(kRows + 2);  // below, the sixteen, above
  for (uint32_t s : samples) ++rows[s < low ? 0 : s > high ? kRows + 1 : 1 + (s - low) / width];
  const uint64_t largest = *std::max_element(rows.begin(), rows.end());
  std::printf("Samples (reads for which the clock held its value), %u to %u:\n", samples.front(), samples.back());
  for (int r = 0; r < kRows + 2; ++r) {
    char range[32];
    if (r == 0) std::snprintf(range, sizeof range, "below %u", low);
    else if (r == kRows + 1) std::snprintf(range, sizeof range, "above %u", high);
    else std::snprintf(range, sizeof range, "%u - %u", low + (r - 1) * width, low + r * width - 1);
    std::printf("  %21s |%s| %llu\n", range, bar(rows[r], largest, 50).c_str(),
                static_cast<unsigned long long>(rows[r]));
  }
}

// Returns the count of the most common four-bit value.
uint64_t print_nibble_histogram(const std::vector<uint32_t>& samples) {
  uint64_t counts[16] = {};
  for (uint32_t s : samples) ++counts[s & 15];
  uint64_t largest = *std::max_element(counts, counts + 16);
  std::printf("Four-bit values the pool receives (sample mod 16):\n");
  for (int v = 0; v < 16; ++v)
    std::printf("  %2d |%s| %5.2f%%\n", v, bar(counts[v], largest, 50).c_str(),
                100.0 * static_cast<double>(counts[v]) / static_cast<double>(samples.size()));
  return largest;
}

// The health tests over each key's samples, a record a key. Returns the keys that failed.
int health_failures(const std::vector<uint32_t>& samples, const std::vector<size_t>& key_ends) {
  int failed = 0;
  size_t begin = 0;
  for (size_t end : key_ends) {
    entropy_health health{};
    int status = 0;
    for (size_t i = begin; i < end; ++i) status |= entropy_health_test(&health, samples[i]);
    if (status != 0) ++failed;
    begin = end;
  }
  return failed;
}

int usage() {
  std::fprintf(stderr, "Usage: entropy_report [samples]   (at least 100; 4096 when not given)\n");
  return 2;
}

}  // namespace

long entropy_clock() {
  const long now = library_entropy_clock();
  ++tap.reads;
  if (!tap.open) {
    tap.open = true;
    tap.first = now;
    tap.held = 0;
  } else if (now == tap.first) {
    ++tap.held;
  } else {
    tap.open = false;
    if (tap.held != 0) tap.samples.push_back(tap.held);
  }
  return now;
}

int main(int argc, char** argv) {
  unsigned long wanted = 4096;
  if (argc > 2) return usage();
  if (argc == 2) {
    char* end = nullptr;
    wanted = std::strtoul(argv[1], &end, 10);
    if (*end != '\0' || wanted < 100 || wanted > 10000000) return usage();
  }

  const Clock clock = measure_clock(100);
  std::printf("Clock: entropy_clock, 1000 units a second; smallest step seen %ld unit%s, %.1f ns a read\n"
              "  read directly, %.0f reads a step.\n",
              clock.smallest_step, clock.smallest_step == 1 ? "" : "s",
              clock.nanoseconds / static_cast<double>(clock.reads),
              static_cast<double>(clock.reads) / static_cast<double>(clock.steps));

  std::vector<Block> blocks;
  std::vector<size_t> key_ends;
  auto start = std::chrono::steady_clock::now();
  while (tap.samples.size() < wanted) {
    entropy_state state{};
    uint8_t key[kKeyBytes];
    for (uint32_t filled = 0; filled < kKeyBytes; filled += kBlockBytes) {
      const size_t before = tap.samples.size();
      if (entropy_fill_tested(&state, key, kBlockBytes, nullptr) != 0) {
        std::printf("The clock does not move as the generator needs: it stood still or changed at every read.\n");
        return 1;
      }
      const uint32_t n = static_cast<uint32_t>(tap.samples.size() - before);
      blocks.push_back({n, generator_estimate(state, n)});
    }
    key_ends.push_back(tap.samples.size());
    crypto_wipe(&state, sizeof state);
    crypto_wipe(key, sizeof key);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<uint32_t>& samples = tap.samples;
  const double total = static_cast<double>(samples.size());
  std::printf("  The generator's own reads, through this program's tap: %.1f ns a read.\n\n",
              1e9 * seconds / static_cast<double>(tap.reads));
  std::printf("%zu samples in %zu blocks of %zu keys, %.2f s.\n\n", samples.size(), blocks.size(),
              key_ends.size(), seconds);

  print_count_histogram(samples);
  std::printf("\n");
  const uint64_t most_common = print_nibble_histogram(samples);

  double mean_samples = 0, mean_rate = 0, lowest_rate = 1e9;
  uint32_t fewest = UINT32_MAX;
  for (const Block& b : blocks) {
    mean_samples += b.samples;
    mean_rate += b.estimate_bits / b.samples;
    lowest_rate = std::min(lowest_rate, b.estimate_bits / b.samples);
    fewest = std::min(fewest, b.samples);
  }
  mean_samples /= static_cast<double>(blocks.size());
  mean_rate /= static_cast<double>(blocks.size());
  std::printf("\nThe generator's own Shannon estimate (its histogram at the end of each block): %.2f bits a\n"
              "  sample on average, %.2f at the lowest. It credits a block with %.0f bits, and so took\n"
              "  %.1f samples a block on average, %u at the fewest: it counts on %.2f bits a sample.\n",
              mean_rate, lowest_rate, kClaimBits, mean_samples, fewest, kClaimBits / fewest);

  // SP 800-90B 6.3.1: p_u = min(1, p + 2.576 sqrt(p (1 - p) / (L - 1))), H = -log2(p_u).
  const double p = static_cast<double>(most_common) / total;
  const double p_upper = std::min(1.0, p + 2.576 * std::sqrt(p * (1 - p) / (total - 1)));
  const double min_entropy = std::max(0.0, -std::log2(p_upper));
  std::printf("\nMost-common-value estimate (NIST SP 800-90B, 6.3.1) of the four-bit values: the most\n"
              "  common makes %.4f of them, %.4f at the 99%% upper bound: %.2f bits of min-entropy a\n"
              "  sample (4 at most). It is one of that standard's estimators for samples that need not\n"
              "  be independent; the others can only give less.\n",
              p, p_upper, min_entropy);

  const int failed = health_failures(samples, key_ends);
  std::printf("\nHealth tests (repetition count, cut-off %u in a row; adaptive proportion, %u of %u), a\n"
              "  record a key as the command runs them: %s.\n",
              ENTROPY_RCT_CUTOFF, ENTROPY_APT_CUTOFF, ENTROPY_APT_WINDOW,
              failed == 0 ? "passed for every key" : (std::to_string(failed) + " of " +
                                                      std::to_string(key_ends.size()) + " keys failed").c_str());

  size_t short_blocks = 0;
  for (const Block& b : blocks) short_blocks += min_entropy * b.samples < kClaimBits;
  const double least = min_entropy * fewest;
  const char* verdict = failed != 0 ? "does NOT give the generator the entropy it claims: the health tests refuse it"
                        : short_blocks == 0 ? "gives the generator the entropy it claims"
                        : least >= 64 ? "gives every block more than the 64 bits it hands out, but falls short of the claim"
                                      : "does NOT give the generator the entropy it claims";
  std::printf("\nVerdict: this clock %s.\n"
              "  At %.2f bits a sample, a block of %.1f samples (the average) holds %.1f bits of\n"
              "  min-entropy, the block of fewest samples (%u) %.1f, against the %.0f the generator\n"
              "  credits each with: %zu of %zu blocks fall short.\n",
              verdict, min_entropy, mean_samples, min_entropy * mean_samples, fewest, least, kClaimBits,
              short_blocks, blocks.size());
  return 0;
}
