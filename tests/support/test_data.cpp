/*
 * Turns bytes into hex and back, supplies repeatable random bytes and parses known-answer files
 * into entries. A random test takes its seed from test_seed, seeds a generator with it and passes
 * that to random_bytes, so the same seed and order of calls give the same data. read_vec reports
 * bad input as a test failure and carries on, so its caller still gets the entries that could be
 * read.
 */
#include "support/test_data.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace test_data {

std::string hex(const uint8_t* p, size_t n) { return support::hex(p, n); }

std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

Bytes unhex(const std::string& s) {
  Bytes b;
  // An odd last digit is dropped: "abc" gives the one byte ab.
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}

uint64_t test_seed() {
  uint64_t seed;
  if (const char* env = std::getenv("TZ_TEST_SEED")) {
    // Base 0 takes decimal, 0x hex or octal with a leading 0.
    seed = std::strtoull(env, nullptr, 0);
  } else {
    std::random_device device;
    seed = uint64_t{device()} << 32 ^ device();
  }
  std::printf("random seed %" PRIu64 " (set TZ_TEST_SEED to repeat)\n", seed);
  return seed;
}

Bytes random_bytes(std::mt19937_64& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

namespace {
std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") + 1 - first);
}
}  // namespace

std::vector<VecEntry> read_vec(const std::string& path) {
  std::vector<VecEntry> entries;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return entries;
  }
  std::string section, raw;
  // Skipped lines count too, so the number matches the file as an editor shows it.
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The first separator splits the line, so the value may hold more of them: "a = b:c" gives "a"
    // and "b:c".
    const size_t separator = line.find_first_of(":=");
    if (separator == std::string::npos) {
      ADD_FAILURE() << path << ":" << number << ": not a name and a value: " << line;
      continue;
    }
    entries.push_back({number, section, trimmed(line.substr(0, separator)), trimmed(line.substr(separator + 1))});
  }
  return entries;
}

}  // namespace test_data
