// What the tests share about their data: hex for failure messages, seeded random bytes, and the
// lines of the known-answer files.
#ifndef TZ_TESTS_SUPPORT_TEST_DATA_H
#define TZ_TESTS_SUPPORT_TEST_DATA_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_data {

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* p, size_t n);
std::string hex(const Bytes& b);
Bytes unhex(const std::string& s);

// The seed of a random test: TZ_TEST_SEED when set, else a fresh one; printed either way so that
// a failing run can be repeated.
uint64_t test_seed();

Bytes random_bytes(std::mt19937_64& rng, size_t n);

// One "name: value" or "name = value" line of a known-answer file, both sides trimmed, under the
// last "[section]" header before it.
struct VecEntry {
  int line;
  std::string section;
  std::string name;
  std::string value;
};

// The entries of a known-answer file; blank lines and '#' comments are passed over. A missing
// file or a line of any other form fails the test.
std::vector<VecEntry> read_vec(const std::string& path);

}  // namespace test_data

#endif
