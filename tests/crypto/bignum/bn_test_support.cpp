/*
 * Builds bignum records for the tests, checks and prints them, and supplies repeatable input. Hex
 * text passes through words_of_hex and from_words, which trims it to a normalised record; holds
 * sends its expected text the same way, so both sides of a comparison follow one rule. The
 * scripted and the seeded byte sources share one draw counter, which script_bytes and
 * seed_sound_bytes reset, so either has to run before the bytes it is meant to count. The mul, div
 * and div_long wrappers choose between the public routine and one fixed limb path.
 */
#include "tests/crypto/bignum/bn_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "support/seams.h"

namespace bn_test {

// room is a minimum: the capacity is the trimmed length if that is larger. A zero value loses its
// sign, so "-0" gives a plain zero.
Bn from_words(int sign, std::vector<uint32_t> words, int32_t room) {
  while (!words.empty() && words.back() == 0) words.pop_back();
  const int32_t length = static_cast<int32_t>(words.size());
  Bn b(bn_reserve(nullptr, std::max(length, room)));
  if (b.get() == nullptr) throw std::runtime_error("bn_reserve failed while building an operand");
  // Words above the length hold kStale, so that a test can notice a routine that reads past the
  // length or assumes zeros there.
  for (int32_t i = 0; i < b->capacity; ++i) b->words[i] = i < length ? words[i] : kStale;
  b->length = length;
  b->sign = length > 0 ? sign : 0;
  return b;
}

std::vector<uint32_t> words_of_hex(const std::string& hex) {
  std::vector<uint32_t> words;
  int bits = 0;
  // Digits are taken from the end, eight to a word, lowest word first: "100000005" gives {5, 1}.
  // Leading zeros can leave zero words on top, which from_words removes.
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

int32_t length_of(const std::string& signed_hex) { return make(signed_hex)->length; }

std::string hex_of(int64_t v) {
  char text[24];
  // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude comes out as 2^63.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::snprintf(text, sizeof text, "%s%llx", v < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
  return text;
}

std::vector<uint32_t> words_of(const bignum* a, size_t count) {
  std::vector<uint32_t> words(count, 0);
  for (size_t i = 0; i < count && i < size_t(a->length); ++i) words[i] = a->words[i];
  return words;
}

std::string show(const bignum* a) {
  if (a == nullptr) return "(null)";
  std::string s = a->sign == 1 ? "-" : a->sign == 0 ? "" : "(sign " + std::to_string(a->sign) + ")";
  // A broken record must still be printable, so an out-of-range length counts as zero words
  // instead of being used as an index.
  const bool sane = a->length >= 0 && a->length <= a->capacity;
  int32_t top = sane ? a->length : 0;
  while (top > 0 && a->words[top - 1] == 0) --top;
  if (top == 0) {
    s += "0";
  } else {
    char word[9];
    // Only the top word goes unpadded; the lower ones need all eight digits, so {5, 1} prints as
    // "1" then "00000005".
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
  // The length's range is tested first, because the top word is then read at length - 1.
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
  // Capacity and the words above the length are not compared, so records with different room can
  // match.
  if (a->sign != expected->sign || a->length != expected->length ||
      !std::equal(a->words, a->words + a->length, expected->words))
    return ::testing::AssertionFailure() << "got " << show(a) << ", expected " << show(expected.get());
  return ::testing::AssertionSuccess();
}

std::string text_of(const bignum* a, int radix) {
  char* text = bn_to_text(a, radix, nullptr);
  if (text == nullptr) return "(null)";
  std::string s = text;
  std::free(text);
  return s;
}

// Runs op with no slot, then with the slot holding a, then b if allowed. room must cover whatever
// capacity op reserves, since the held record has to come back at the same address.
void check_slot_forms(const char* what, const Binary& op, const std::string& a_hex, const std::string& b_hex,
                      const std::string& want, int32_t room, bool slot_may_hold_b) {
  SCOPED_TRACE(std::string(what) + "(" + a_hex + ", " + b_hex + ")");
  seams::clear_errors();
  {
    Bn a = make(a_hex), b = make(b_hex);
    Bn got(op(a.get(), b.get(), nullptr));
    EXPECT_TRUE(holds(got.get(), want)) << "new record";
    EXPECT_TRUE(holds(a.get(), a_hex) && holds(b.get(), b_hex)) << "an operand changed";
  }
  for (bool in_a : {true, false}) {
    if (!in_a && !slot_may_hold_b) continue;
    Bn a = make(a_hex, in_a ? room : 0), b = make(b_hex, in_a ? 0 : room);
    Bn& held = in_a ? a : b;
    bignum* before = held.get();
    bignum* got = op(a.get(), b.get(), held.slot());
    EXPECT_EQ(got, before) << "slot holding " << (in_a ? "a" : "b") << " of capacity " << room << " was replaced";
    EXPECT_TRUE(holds(held.get(), want)) << "slot holding " << (in_a ? "a" : "b");
  }
  EXPECT_TRUE(seams::errors().empty());
}

namespace {

std::vector<uint8_t> script;
uint8_t fill_byte = 0;
int junk_bits = 0;
size_t drawn = 0;
std::mt19937_64 sound_rng;

}  // namespace

void script_bytes(std::vector<uint8_t> bytes, uint8_t fill, int junk) {
  script = std::move(bytes);
  fill_byte = fill;
  junk_bits = junk;
  drawn = 0;
}

// Past the script's end each call returns the fill byte and is still counted. With script {7},
// fill 1 and junk 0x100 the results are 0x107, 0x101, 0x101.
int scripted_byte() {
  const uint8_t b = drawn < script.size() ? script[drawn] : fill_byte;
  ++drawn;
  return static_cast<int>(b) | junk_bits;
}

void seed_sound_bytes(uint64_t seed) {
  sound_rng.seed(seed);
  drawn = 0;
}

int sound_byte() {
  ++drawn;
  return static_cast<int>(sound_rng() & 0xFF);
}

size_t bytes_drawn() { return drawn; }

int random_length(std::mt19937_64& rng, int most) {
  const unsigned pick = unsigned(rng() % 8);
  // 0 and 1 each come up about one time in eight, otherwise 2 to most. most must be at least 2:
  // with 1 the remainder would divide by zero.
  return pick == 0 ? 0 : pick == 1 ? 1 : 2 + int(rng() % unsigned(most - 1));
}

std::vector<uint32_t> random_magnitude(std::mt19937_64& rng, int length) {
  std::vector<uint32_t> w(size_t(length), 0);
  switch (rng() % 6) {
    case 0:
      for (auto& x : w) x = uint32_t(rng());
      break;
    case 1:
      std::fill(w.begin(), w.end(), 0xFFFFFFFFu);
      break;
    case 2: {
      bool bit = rng() & 1;
      int left = 0;
      for (int i = 0; i < 32 * length; ++i) {
        // left starts at 0, so the bit flips at once; each run then lasts left + 1 bits, from 1 to
        // 100, and can cross word boundaries.
        if (left-- == 0) {
          bit = !bit;
          left = int(rng() % 100);
        }
        if (bit) w[size_t(i / 32)] |= 1u << (i % 32);
      }
      break;
    }
    case 3:
      for (auto& x : w) x = rng() % 5 == 0 ? uint32_t(rng()) : (rng() & 1) ? 0xFFFFFFFFu : 0;
      break;
    case 4:
      for (auto& x : w) x = uint32_t(rng());
      if (length > 0) w.back() = 1;
      break;
    case 5:
      for (auto& x : w) x = uint32_t(rng());
      if (length > 0) w.back() |= 0x80000000u;
      break;
  }
  // A zero top word gets one random bit, so the number has exactly the length asked for.
  if (length > 0 && w.back() == 0) w.back() = 1u << (rng() % 32);
  return w;
}

using bn_internal::limb_path;

const std::vector<Path>& limb_paths() {
  // Built once, on the first call, so the notes about absent kernels are printed once per process.
  static const std::vector<Path> paths = [] {
    std::vector<Path> p = {{limb_path::portable, "32-bit limbs"}, {limb_path::wide, "64-bit limbs"}};
    if (bn_internal::adx_available())
      p.push_back({limb_path::adx, "64-bit limbs, BMI2 and ADX kernels"});
    else
      std::fprintf(stderr, "note: the BMI2 and ADX kernels are not tested: this processor lacks them\n");
    if (bn_kernels::ifma_set() != nullptr)
      p.push_back({limb_path::ifma, "64-bit limbs, AVX-512 IFMA kernels"});
    else
      std::fprintf(stderr, "note: the AVX-512 IFMA kernels are not tested: this processor lacks them\n");
    p.push_back({limb_path::automatic, "public routine"});
    return p;
  }();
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
