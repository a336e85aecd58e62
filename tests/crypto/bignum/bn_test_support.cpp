#include "tests/crypto/bignum/bn_test_support.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bn_test {

Bn from_words(int sign, std::vector<uint32_t> words, int32_t room) {
  while (!words.empty() && words.back() == 0) words.pop_back();
  const int32_t length = static_cast<int32_t>(words.size());
  Bn b(bn_reserve(nullptr, std::max(length, room)));
  if (b.get() == nullptr) throw std::runtime_error("bn_reserve failed while building an operand");
  for (int32_t i = 0; i < b->capacity; ++i) b->words[i] = i < length ? words[i] : kStale;
  b->length = length;
  b->sign = length > 0 ? sign : 0;
  return b;
}

std::vector<uint32_t> words_of_hex(const std::string& hex) {
  std::vector<uint32_t> words;
  int bits = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    if (hex[i] == '-') continue;
    const uint32_t digit = static_cast<uint32_t>(std::stoul(hex.substr(i, 1), nullptr, 16));
    if (bits % 32 == 0) words.push_back(0);
    words.back() |= digit << (bits % 32);
    bits += 4;
  }
  return words;
}

Bn make(const std::string& signed_hex, int32_t room) {
  return from_words(!signed_hex.empty() && signed_hex[0] == '-', words_of_hex(signed_hex), room);
}

std::string show(const bignum* a) {
  if (a == nullptr) return "(null)";
  std::string s = a->sign == 1 ? "-" : a->sign == 0 ? "" : "(sign " + std::to_string(a->sign) + ")";
  const bool sane = a->length >= 0 && a->length <= a->capacity;
  int32_t top = sane ? a->length : 0;
  while (top > 0 && a->words[top - 1] == 0) --top;
  if (top == 0) {
    s += "0";
  } else {
    char word[9];
    std::snprintf(word, sizeof word, "%x", a->words[top - 1]);
    s += word;
    for (int32_t i = top - 2; i >= 0; --i) {
      std::snprintf(word, sizeof word, "%08x", a->words[i]);
      s += word;
    }
  }
  if (!sane || top != a->length || (a->length == 0 && a->sign != 0))
    s += " [capacity " + std::to_string(a->capacity) + ", length " + std::to_string(a->length) + "]";
  return s;
}

::testing::AssertionResult normalised(const bignum* a) {
  if (a == nullptr) return ::testing::AssertionFailure() << "null record";
  if (a->length < 0 || a->length > a->capacity || (a->sign != 0 && a->sign != 1) ||
      (a->length > 0 && a->words[a->length - 1] == 0) || (a->length == 0 && a->sign != 0))
    return ::testing::AssertionFailure() << "not normalised: " << show(a);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult holds(const bignum* a, const std::string& signed_hex) {
  ::testing::AssertionResult ok = normalised(a);
  if (!ok) return ok << " (expected " << signed_hex << ")";
  const std::vector<uint32_t> want = words_of_hex(signed_hex);
  Bn expected = from_words(!signed_hex.empty() && signed_hex[0] == '-', want);
  if (a->sign != expected->sign || a->length != expected->length ||
      !std::equal(a->words, a->words + a->length, expected->words))
    return ::testing::AssertionFailure() << "got " << show(a) << ", expected " << show(expected.get());
  return ::testing::AssertionSuccess();
}

using bn_internal::limb_path;

const std::vector<Path>& limb_paths() {
  static const std::vector<Path> paths = {{limb_path::portable, "32-bit limbs"},
                                          {limb_path::wide, "64-bit limbs"},
                                          {limb_path::automatic, "public routine"}};
  return paths;
}

bignum* mul(const Path& p, const bignum* a, const bignum* b, bignum** slot) {
  return p.path == limb_path::automatic ? bn_mul(a, b, slot) : bn_internal::mul(a, b, slot, p.path);
}

bignum* div(const Path& p, const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot) {
  return p.path == limb_path::automatic ? bn_div(a, b, q_slot, r_slot) : bn_internal::div(a, b, q_slot, r_slot, p.path);
}

int div_long(const Path& p, int want_remainder, bignum* x, bignum* y, bignum** q_slot) {
  return p.path == limb_path::automatic ? bn_div_long(want_remainder, x, y, q_slot)
                                        : bn_internal::div_long(want_remainder, x, y, q_slot, p.path);
}

}  // namespace bn_test
