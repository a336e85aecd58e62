// Hex helpers and a seeded random source shared by the DES and triple-DES key tests.
#ifndef TZ_TESTS_CRYPTO_DES_DES_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_DES_DES_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace des_test {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

inline Bytes unhex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}

// The seed of a random test: TZ_TEST_SEED when set, else a fresh one. The caller prints it.
inline uint64_t test_seed() {
  if (const char* env = std::getenv("TZ_TEST_SEED")) return std::strtoull(env, nullptr, 0);
  return std::random_device{}() * 0x100000001ull ^ std::random_device{}();
}

inline Bytes random_bytes(std::mt19937_64& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace des_test

#endif
