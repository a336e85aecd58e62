// Text and byte forms: each routine's edge cases as tables, the slot after a failure, the
// chunk boundaries of the text conversions in every radix, the size estimates, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/seams.h"
#include "support/test_data.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_test::Bn;
using bn_test::from_words;
using bn_test::holds;
using bn_test::make;
using bn_test::show;
using bn_test::text_of;
using test_data::Bytes;
using test_data::hex;
using test_data::unhex;

using Words = std::vector<uint32_t>;

const std::vector<int> kNoErrors;

// Words 0 to top of `w` times `mul` plus `add`, in place, growing `w` as needed.
void mul_add(Words& w, uint32_t mul, uint32_t add) {
  w.push_back(0);
  const int32_t top = words_mul_add(w.data(), w.data(), static_cast<int32_t>(w.size()) - 2, mul, add);
  w.resize(static_cast<size_t>(top + 1));
}

TEST(BnToText, KnownTexts) {
  struct Case {
    const char* value;  // signed hex
    int radix;
    const char* text;
  };
  const Case cases[] = {
      {"0", 10, "0"},
      {"-ff", 16, "-FF"},
      {"ff", 2, "11111111"},
      {"-1", 2, "-1"},
      {"fedcba9876543210", 16, "FEDCBA9876543210"},
      {"3b9aca00", 10, "1000000000"},                      // 10^9, one whole chunk
      {"de0b6b3a7640001", 10, "1000000000000000001"},      // a middle chunk of zeros
      {"-ffffffffffffffff", 10, "-18446744073709551615"},
      {"80000000", 2, "10000000000000000000000000000000"},
      {"100000000", 16, "100000000"},
      {"5", 5, "10"},
      {"2a", 13, "33"},
      {"-7fffffff", 8, "-17777777777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " in radix " + std::to_string(c.radix));
    Bn a = make(c.value);
    Bn before(bn_dup(a.get()));
    seams::clear_errors();
    EXPECT_EQ(text_of(a.get(), c.radix), c.text);

    // A caller's buffer of exactly the text's size: nothing written past the NUL.
    const size_t size = std::strlen(c.text) + 1;
    std::vector<char> buffer(size + 8, '#');
    EXPECT_EQ(bn_to_text(a.get(), c.radix, buffer.data()), buffer.data());
    EXPECT_STREQ(buffer.data(), c.text);
    EXPECT_EQ(std::string(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end()), "########");

    EXPECT_EQ(seams::errors(), kNoErrors);
    EXPECT_EQ(std::memcmp(a.get(), before.get(), 12 + 4 * static_cast<size_t>(a->capacity)), 0)
        << "the number changed: " << show(a.get());
  }
}

TEST(BnToText, RadixOutOfRangeFailsWithMinus4) {
  Bn a = make("ff");
  char buffer[16] = "untouched";
  for (int radix : {1, 17, 0, -10}) {
    SCOPED_TRACE("radix " + std::to_string(radix));
    seams::clear_errors();
    EXPECT_EQ(bn_to_text(a.get(), radix, nullptr), nullptr);
    EXPECT_EQ(bn_to_text(a.get(), radix, buffer), nullptr);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(seams::errors(), (std::vector<int>{-4, -4}));
  }
}

TEST(BnToText, LongNumbersInBuffersItObtains) {
  Words ones_1000(31, 0xFFFFFFFF);
  ones_1000.push_back(0xFF);  // 2^1000 - 1
  EXPECT_EQ(text_of(from_words(0, ones_1000).get(), 10),
            "1071508607186267320948425049060001810561404811705533607443750388370351051124936122493198378815695858"
            "1275946729175531468251871452856923140435984577574698574803934567774824230985421074605062371141877954"
            "182153046474983581941267398767559165543946077062914571196477686542167660429831652624386837205668069375");

  Words ones_303(9, 0xFFFFFFFF);
  ones_303.push_back(0x7FFF);  // 2^303 - 1
  EXPECT_EQ(text_of(from_words(0, ones_303).get(), 8), std::string(101, '7'));

  // Past the working copy that fits on the stack.
  Bn big = from_words(1, Words(300, 0xFFFFFFFF));
  EXPECT_EQ(text_of(big.get(), 16), "-" + std::string(2400, 'F'));
  EXPECT_EQ(text_of(big.get(), 2), "-" + std::string(9600, '1'));
}

// r^j is "1" and j zeros, r^j - 1 is j digits r - 1, in both directions, for every radix, with j
// across several chunk boundaries and once past the stack's working copy. The record that
// reading reserves for r^j - 1 holds exactly its words: never short, never long.
TEST(BnText, PowersOfEveryRadixBothWays) {
  const char* digits = "0123456789ABCDEF";
  for (int radix = 2; radix <= 16; ++radix) {
    Words power{1}, all_max;
    const auto next_exponent = [&] {
      mul_add(power, static_cast<uint32_t>(radix), 0);
      mul_add(all_max, static_cast<uint32_t>(radix), static_cast<uint32_t>(radix - 1));
    };
    for (int j = 0;; ++j, next_exponent()) {
      const bool past_stack = power.size() > 260;
      if (j > 100 && !past_stack) continue;
      SCOPED_TRACE("radix " + std::to_string(radix) + ", exponent " + std::to_string(j));
      const std::string power_text = "1" + std::string(static_cast<size_t>(j), '0');
      const std::string max_text = j == 0 ? "0" : std::string(static_cast<size_t>(j), digits[radix - 1]);
      Bn p = from_words(0, power), m = from_words(1, all_max);
      ASSERT_EQ(text_of(p.get(), radix), power_text) << show(p.get());
      ASSERT_EQ(text_of(m.get(), radix), (j == 0 ? "" : "-") + max_text) << show(m.get());

      Bn read_power(bn_from_text(power_text.c_str(), radix, nullptr));
      ASSERT_TRUE(holds(read_power.get(), show(p.get())));
      Bn read_max(bn_from_text(("-" + max_text).c_str(), radix, nullptr));
      ASSERT_TRUE(holds(read_max.get(), show(m.get())));
      if (j > 0) {
        EXPECT_EQ(read_max->capacity, read_max->length);
      }
      if (past_stack) break;
    }
  }
}

TEST(BnFromText, KnownTextsAndFailures) {
  struct Case {
    const char* text;
    int radix;
    const char* value;  // signed hex, or null for a failure with -5
  };
  const Case cases[] = {
      {"0", 10, "0"},
      {"-0", 10, "0"},
      {"000", 10, "0"},
      {"-000", 2, "0"},
      {"ff", 16, "ff"},
      {"FF", 16, "ff"},
      {"fF", 16, "ff"},
      {"0009", 10, "9"},
      {"-00012", 10, "-c"},
      {"4294967296", 10, "100000000"},
      {"18446744073709551616", 10, "10000000000000000"},
      {"-11111111111111111111111111111111", 2, "-ffffffff"},
      {"", 10, nullptr},
      {"-", 10, nullptr},
      {"12G", 16, nullptr},
      {"9", 8, nullptr},
      {"a", 10, nullptr},
      {"2", 2, nullptr},
      {"--1", 10, nullptr},
      {"+1", 10, nullptr},
      {" 1", 10, nullptr},
      {"1 ", 10, nullptr},
      {"0-", 10, nullptr},
      {"1\xB1", 16, nullptr},  // '1' with its top bit set
      {"1", 1, nullptr},
      {"1", 17, nullptr},
      {"0", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text) + "\" in radix " + std::to_string(c.radix));
    seams::clear_errors();
    Bn got(bn_from_text(c.text, c.radix, nullptr));
    if (c.value == nullptr) {
      EXPECT_EQ(got.get(), nullptr) << show(got.get());
      EXPECT_EQ(seams::errors(), std::vector<int>{-5});
    } else {
      EXPECT_TRUE(holds(got.get(), c.value));
      EXPECT_EQ(seams::errors(), kNoErrors);
    }
  }
  seams::clear_errors();
  EXPECT_EQ(bn_from_text(nullptr, 10, nullptr), nullptr);
  EXPECT_EQ(seams::errors(), std::vector<int>{-5});
}

// What the slot holds after reading: failures before any reserving leave it alone; a bad
// character leaves the reserved record there holding zero, which is the slot's own record when
// it had room and a new one when not.
TEST(BnFromText, SlotAfterSuccessAndFailure) {
  struct Case {
    const char* text;
    int radix;
    int32_t room;      // capacity of the record in the slot, at least 1
    bool same_record;  // the slot still holds that record afterwards
    const char* value;  // what the slot holds afterwards
    bool fails;         // with -5 and null
  };
  const Case cases[] = {
      {"12G", 16, 4, true, "0", true},
      {"123456789G", 16, 1, false, "0", true},
      {"G", 16, 4, true, "0", true},
      {"", 16, 4, true, "-12345", true},
      {"-", 16, 4, true, "-12345", true},
      {"1", 17, 4, true, "-12345", true},
      {"-0", 10, 1, true, "0", false},
      {"-0", 10, 4, true, "0", false},
      {"-123456789ABCDEF", 16, 2, true, "-123456789abcdef", false},
      {"123456789ABCDEF01", 16, 2, false, "123456789abcdef01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text) + "\" in radix " + std::to_string(c.radix) +
                 " into a record of room " + std::to_string(c.room));
    Bn slot = make("-12345", c.room);
    const bignum* before = slot.get();
    seams::clear_errors();
    bignum* got = bn_from_text(c.text, c.radix, slot.slot());
    EXPECT_EQ(got, c.fails ? nullptr : slot.get());
    EXPECT_EQ(slot.get() == before, c.same_record);
    EXPECT_TRUE(holds(slot.get(), c.value));
    EXPECT_EQ(seams::errors(), c.fails ? std::vector<int>{-5} : kNoErrors);
  }
}

// The record reserved for the largest numbers of that many digits is exactly full: two thousand
// fives in radix 6, and 8321 sixes in radix 7, for which log2 7 rounded down in the estimate
// would make 730 words instead of 731.
TEST(BnFromText, LongTextsFillTheRecordTheyReserve) {
  struct Case {
    size_t count;
    char digit;
    int radix;
    int32_t words;
  };
  for (const Case& c : {Case{2000, '5', 6, 162}, Case{8321, '6', 7, 731}}) {
    const std::string text(c.count, c.digit);
    SCOPED_TRACE(std::to_string(c.count) + " digits " + c.digit + " in radix " + std::to_string(c.radix));
    Bn a(bn_from_text(text.c_str(), c.radix, nullptr));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a->length, c.words);
    EXPECT_EQ(a->capacity, c.words);
    EXPECT_EQ(text_of(a.get(), c.radix), text);
  }
}

TEST(DigitValue, EveryKindOfCharacter) {
  struct Case {
    int c;
    int radix;
    int value;
  };
  const Case cases[] = {
      {'0', 2, 0},   {'1', 2, 1},   {'2', 2, -1},   {'9', 10, 9},  {'9', 9, -1},  {'a', 11, 10}, {'a', 10, -1},
      {'f', 16, 15}, {'F', 16, 15}, {'F', 15, -1},  {'A', 16, 10}, {'g', 16, -1}, {'G', 16, -1}, {'/', 16, -1},
      {':', 16, -1}, {'@', 16, -1}, {'`', 16, -1},  {'-', 16, -1}, {' ', 16, -1}, {0, 16, -1},   {-1, 16, -1},
      {0xB0, 16, -1},                                 // '0' with its top bit set, as unsigned char
      {static_cast<char>(0xC1), 16, -1},              // 'A' with its top bit set, as char
      {0x130, 16, -1},                                // '0' plus 256
      {'5', 0, -1},  {'5', -3, -1}, {'5', 100, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(digit_value(c.c, c.radix), c.value) << "character " << c.c << " in radix " << c.radix;
}

TEST(WordsMulAdd, CarriesAndTops) {
  struct Case {
    Words in;  // words 0 to top
    int32_t top;
    uint32_t mul, add;
    Words out;  // words 0 to the returned top
    int32_t result;
  };
  const Case cases[] = {
      {{}, -1, 10, 0, {}, -1},
      {{}, -1, 10, 7, {7}, 0},
      {{}, -1, 0, 0xFFFFFFFF, {0xFFFFFFFF}, 0},
      {{5}, 0, 10, 3, {53}, 0},
      {{0xFFFFFFFF}, 0, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFF}, 1},
      {{0xFFFFFFFF, 0xFFFFFFFF}, 1, 0xFFFFFFFF, 5, {6, 0xFFFFFFFF, 0xFFFFFFFE}, 2},
      {{0x80000000}, 0, 2, 0, {0, 1}, 1},
      {{0x80000000, 0}, 1, 2, 0, {0, 1}, 1},  // no normalising: the top stays
      {{1, 2}, 1, 0, 0, {0, 0}, 1},
      {{0xFFFFFFFF}, 0, 1, 1, {0, 1}, 1},
      {{}, -3, 10, 7, {7}, 0},  // below -1 counts as -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("in " + hex(reinterpret_cast<const uint8_t*>(c.in.data()), 4 * c.in.size()) + " times " +
                 std::to_string(c.mul) + " plus " + std::to_string(c.add));
    Words out(c.in.size() + 2, 0xA5A5A5A5);
    EXPECT_EQ(words_mul_add(out.data(), c.in.data(), c.top, c.mul, c.add), c.result);
    EXPECT_EQ(Words(out.begin(), out.begin() + c.result + 1), c.out);
    EXPECT_EQ(out[static_cast<size_t>(c.result + 1)], 0xA5A5A5A5u) << "written past the new top";

    Words in_place = c.in;
    in_place.resize(c.in.size() + 2);
    EXPECT_EQ(words_mul_add(in_place.data(), in_place.data(), c.top, c.mul, c.add), c.result);
    EXPECT_EQ(Words(in_place.begin(), in_place.begin() + c.result + 1), c.out) << "in place";
  }
}

TEST(BnFromBytes, ModesAndTwosComplement) {
  struct Case {
    int mode;
    const char* bytes;  // hex
    const char* value;  // signed hex
  };
  const Case cases[] = {
      {0, "80", "-80"},
      {0, "0080", "80"},
      {0, "FF", "-1"},
      {0, "FFFFFFFF00000000", "-100000000"},
      {0, "FF00000000", "-100000000"},
      {0, "FFFFFFFFFF", "-1"},
      {0, "8000000000", "-8000000000"},
      {0, "80000000", "-80000000"},
      {0, "FF7F", "-81"},
      {0, "7FFFFFFFFF", "7fffffffff"},
      {0, "0000000001", "1"},
      {0, "00", "0"},
      {0, "", "0"},
      {1, "FF", "ff"},
      {1, "80000000", "80000000"},
      {-1, "FF", "-ff"},
      {-1, "0000", "0"},
      {1, "", "0"},
      {-1, "", "0"},
      {7, "0102030405060708090A", "102030405060708090a"},
      {-2147483647 - 1, "0102", "-102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes " + std::string(c.bytes) + " in mode " + std::to_string(c.mode));
    const Bytes in = unhex(c.bytes);
    seams::clear_errors();
    Bn got(bn_from_bytes(c.mode, in.data(), static_cast<int32_t>(in.size()), nullptr));
    EXPECT_TRUE(holds(got.get(), c.value));
    if (got.get() != nullptr) {
      EXPECT_EQ(got->capacity, static_cast<int32_t>((in.size() + 3) / 4));
    }
    EXPECT_EQ(seams::errors(), kNoErrors);
  }
}

TEST(BnFromBytes, NegativeLengthFailsWithMinus5AndLeavesTheSlot) {
  const uint8_t byte = 1;
  Bn slot = make("-12345");
  const bignum* before = slot.get();
  seams::clear_errors();
  EXPECT_EQ(bn_from_bytes(1, &byte, -1, slot.slot()), nullptr);
  EXPECT_EQ(slot.get(), before);
  EXPECT_TRUE(holds(slot.get(), "-12345"));
  EXPECT_EQ(seams::errors(), std::vector<int>{-5});
}

TEST(BnToBytes, ModesFillAndTwosComplement) {
  struct Case {
    const char* value;  // signed hex
    int mode;
    int32_t length;
    const char* bytes;  // hex, what the call writes
  };
  const Case cases[] = {
      {"-1", 0, 4, "FFFFFFFF"},
      {"-80", 0, 0, "FF80"},
      {"ff", 0, 0, "00FF"},
      {"0", 0, 0, "00"},
      {"0", 0, 3, "000000"},
      {"80", 0, 1, "0080"},
      {"-81", 0, 0, "FF7F"},
      {"-80000000", 0, 0, "FF80000000"},
      {"-100000000", 0, 0, "FF00000000"},
      {"100000000", 0, 0, "0100000000"},
      {"-5", 0, -3, "FB"},
      {"ff", 1, 0, "FF"},
      {"0", 1, 0, ""},
      {"5", 1, 4, "00000005"},
      {"-5", 1, 0, "FB"},
      {"-5", 1, 3, "FFFFFB"},
      {"102030405", 2, 2, "0102030405"},
      {"5", -1, 0, "FB"},
      {"-5", -1, 0, "05"},
      {"0", -1, 3, "000000"},
      {"ffffffff", -1, 0, "00000001"},
      {"ffffffff", -1, 6, "FFFF00000001"},
      {"1", -7, 0, "FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " in mode " + std::to_string(c.mode) + ", length " +
                 std::to_string(c.length));
    Bn a = make(c.value);
    const Bytes want = unhex(c.bytes);
    Bytes buffer(want.size() + 8, 0xA5);
    seams::clear_errors();
    EXPECT_EQ(bn_to_bytes(a.get(), buffer.data(), c.length, c.mode), static_cast<int32_t>(want.size()));
    EXPECT_EQ(hex(buffer), hex(want) + "a5a5a5a5a5a5a5a5");
    EXPECT_EQ(seams::errors(), kNoErrors);
  }
}

TEST(BnToBytes, ACountOf2To31BytesIsRefused) {
  // A header claiming INT32_MAX words over one real word: refused without reading the words.
  bignum claimed{INT32_MAX, 0, INT32_MAX, {1}};
  uint8_t buffer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  for (int mode : {0, 1, -1}) {
    seams::clear_errors();
    EXPECT_EQ(bn_to_bytes(&claimed, buffer, 4, mode), -1) << "mode " << mode;
    EXPECT_EQ(hex(buffer, 4), "a5a5a5a5");
    EXPECT_EQ(seams::errors(), std::vector<int>{-5});
  }
}

// Bytes in mode 0 (also padded to more bytes than needed) and mode 1 for the magnitude, and text
// in every radix, read back to the number they came from.
TEST(BnConvert, RoundTrips) {
  std::mt19937_64 rng(test_data::test_seed());
  for (int round = 0; round < 400; ++round) {
    const size_t count = round % 40;
    Words w(count);
    for (uint32_t& x : w) {
      switch (round % 4) {
        case 0: x = static_cast<uint32_t>(rng()); break;
        case 1: x = 0xFFFFFFFF; break;
        case 2: x = 0; break;
        default: x = static_cast<uint32_t>(rng()) & 0x80000001u; break;
      }
    }
    if (count > 0 && round % 4 == 2) w.back() = 1u << (rng() % 32);
    if (count > 0 && round % 4 == 1) w.back() >>= rng() % 32;
    Bn a = from_words(static_cast<int>(rng() & 1), w);
    const std::string value = show(a.get());
    SCOPED_TRACE("value " + value);

    for (int32_t extra : {0, 3}) {
      Bytes bytes(4 * count + 8 + static_cast<size_t>(extra));
      const int32_t n0 = bn_to_bytes(a.get(), bytes.data(), 0, 0);
      const int32_t n = bn_to_bytes(a.get(), bytes.data(), n0 + extra, 0);
      Bn back(bn_from_bytes(0, bytes.data(), n, nullptr));
      ASSERT_TRUE(holds(back.get(), value)) << "bytes " << hex(bytes.data(), static_cast<size_t>(n));
    }
    Bn magnitude = from_words(0, w);
    Bytes bytes(4 * count);
    const int32_t n = bn_to_bytes(magnitude.get(), bytes.data(), 0, 1);
    Bn back(bn_from_bytes(1, bytes.data(), n, nullptr));
    ASSERT_TRUE(holds(back.get(), show(magnitude.get())))
        << "mode 1, bytes " << hex(bytes.data(), static_cast<size_t>(n));

    for (int radix = 2; radix <= 16; ++radix) {
      const std::string text = text_of(a.get(), radix);
      Bn read(bn_from_text(text.c_str(), radix, nullptr));
      ASSERT_TRUE(holds(read.get(), value)) << "radix " << radix << ", text " << text;
    }
  }
}

}  // namespace
