// The bignum record: the slot rule of bn_reserve, copies, one-word values and the bit routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/seams.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_test::Bn;
using bn_test::holds;
using bn_test::make;
using bn_test::show;

// Each row fills a record to its capacity, then reserves again through the same slot. A kept
// record has only its sign and length reset; its old words stay, so a caller reusing a slot must
// write every word it needs.
TEST(BnReserve, SlotKeepsItsRecordWhenRoomSufficesElseGetsANewOne) {
  struct Case {
    int32_t capacity;
    int32_t words;
    bool kept;
  };
  // The rows sit on the edge of the rule: 3 words fit a capacity of 3, 4 do not. A record of
  // capacity 0 still serves a request for 0 words and is replaced for 1.
  const Case cases[] = {{3, 3, true}, {3, 1, true}, {3, 4, false}, {0, 0, true}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", reserving " + std::to_string(c.words));
    seams::clear_errors();
    Bn held(bn_reserve(nullptr, c.capacity));
    ASSERT_NE(held.get(), nullptr);
    for (int32_t i = 0; i < c.capacity; ++i) held->words[i] = uint32_t(i + 1);
    held->length = c.capacity;
    held->sign = c.capacity > 0;
    bignum* before = held.get();
    bignum* got = bn_reserve(held.slot(), c.words);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(held.get(), got);
    EXPECT_EQ(got->sign, 0);
    EXPECT_EQ(got->length, 0);
    if (c.kept) {
      EXPECT_EQ(got, before);
      EXPECT_EQ(got->capacity, c.capacity);
      for (int32_t i = 0; i < c.capacity; ++i) EXPECT_EQ(got->words[i], uint32_t(i + 1)) << "word " << i;
    } else {
      // The new block is obtained before the old one is released, so the addresses differ.
      EXPECT_NE(got, before);
      EXPECT_EQ(got->capacity, c.words);
    }
    EXPECT_TRUE(seams::errors().empty());
  }
}

// Two different nulls: a slot that holds no record yet, which receives the new one, and no slot at
// all, where the return value is the only handle to it.
TEST(BnReserve, EmptyOrNullSlotGivesAFreshZero) {
  Bn empty;
  bignum* got = bn_reserve(empty.slot(), 2);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(empty.get(), got);
  EXPECT_EQ(got->capacity, 2);
  EXPECT_TRUE(holds(got, "0"));

  Bn none(bn_reserve(nullptr, 0));
  ASSERT_NE(none.get(), nullptr);
  EXPECT_EQ(none->capacity, 0);
  EXPECT_TRUE(holds(none.get(), "0"));
}

TEST(BnReserve, NegativeWordCountFailsAndLeavesTheSlot) {
  Bn held = make("-123456789");
  bignum* before = held.get();
  seams::clear_errors();
  EXPECT_EQ(bn_reserve(held.slot(), -1), nullptr);
  EXPECT_EQ(held.get(), before);
  EXPECT_TRUE(holds(held.get(), "-123456789"));
  EXPECT_EQ(bn_reserve(nullptr, INT32_MIN), nullptr);
  // One -7 for each of the two failing calls, with a slot or without.
  EXPECT_EQ(seams::errors(), (std::vector<int>{-7, -7}));
}

TEST(BnDup, CopiesTheWholeRecordBeyondItsLength) {
  for (int32_t room : {0, 1, 4}) {
    Bn a = make(room == 0 ? "0" : "-5", room);
    Bn copy(bn_dup(a.get()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_NE(copy.get(), a.get());
    EXPECT_EQ(copy->capacity, room);
    // The comparison spans the 12 header bytes and the whole capacity, not just the words in use.
    // With room 4, "-5" uses one word, and the three filler words above it must be copied too: 28
    // bytes in all.
    EXPECT_EQ(std::memcmp(copy.get(), a.get(), 12 + 4 * size_t(room)), 0)
        << "capacity " << room << ": " << show(a.get());
  }
}

TEST(BnSetWord, SignModes) {
  struct Case {
    uint32_t value;
    int mode;
    const char* want;
  };
  // Mode 0 reads the value as a signed 32-bit number, so 0xFFFFFFFB becomes -5. A positive mode
  // takes it as an unsigned magnitude and a negative mode negates that magnitude; 7 and -9 show
  // that only the mode's sign counts. Zero must not turn negative.
  const Case cases[] = {
      {0x80000000u, 0, "-80000000"},
      {0xFFFFFFFFu, 1, "ffffffff"},
      {0xFFFFFFFFu, -1, "-ffffffff"},
      {0, -1, "0"},
      {0xFFFFFFFBu, 0, "-5"},
      {0x7FFFFFFFu, 0, "7fffffff"},
      {5, 7, "5"},
      {5, -9, "-5"},
  };
  for (const Case& c : cases) {
    // The record held a longer negative number: every header field must be rewritten.
    Bn a = make("-123456789abcdef0123", 3);
    bn_set_word(a.get(), c.value, c.mode);
    EXPECT_TRUE(holds(a.get(), c.want)) << "value 0x" << std::hex << c.value << ", mode " << std::dec << c.mode;
  }
  Bn empty = make("0");
  // Set by hand, because make gives zero no sign. With no word to store 5 in, the call must leave
  // zero and clear this sign.
  empty->sign = 1;
  bn_set_word(empty.get(), 5, -1);
  EXPECT_TRUE(holds(empty.get(), "0")) << "capacity 0";
}

TEST(BnGetWord, LowestWordWithSign) {
  // The low word is read modulo 2^32 and the sign applied to it: "-1ffffffff" has the low word
  // 0xffffffff, which reads as -1, and negating that gives 1.
  const std::pair<const char*, int32_t> cases[] = {{"100000005", 5},         {"-7", -7},       {"0", 0},
                                                   {"-80000000", INT32_MIN}, {"ffffffff", -1}, {"-1ffffffff", 1}};
  for (const auto& c : cases) EXPECT_EQ(bn_get_word(make(c.first).get()), c.second) << c.first;
}

TEST(BnBits, LengthLowestAndTest) {
  struct Case {
    const char* a;
    int32_t bit_length;
    int32_t lowest;
  };
  const Case cases[] = {{"1", 1, 0},           {"100000000", 33, 32},
                        {"0", 0, -1},          {"10000000000", 41, 40},
                        {"-80000000", 32, 31}, {"-ffffffff00000000000000000", 100, 68}};
  for (const Case& c : cases) {
    Bn a = make(c.a, 4);
    EXPECT_EQ(bn_bit_length(a.get()), c.bit_length) << c.a;
    EXPECT_EQ(bn_lowest_bit(a.get()), c.lowest) << c.a;
  }
  // The magnitude's bits, not two's complement; the stale words above the length count as zero.
  Bn minus5 = make("-5", 3);
  // 5 is 101 in binary, so 1, 0, 1, 0 from the lowest bit up; the two's complement of -5 would
  // begin 1, 1, 0, 1.
  const int32_t want[] = {1, 0, 1, 0};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bn_test_bit(minus5.get(), k), want[k]) << "bit " << k;
  for (uint32_t k : {32u, 64u, 95u, 0xFFFFFFFFu}) EXPECT_EQ(bn_test_bit(minus5.get(), k), 0) << "bit " << k;
}

TEST(BnSetBit, GrowsClearsAndNormalises) {
  struct Case {
    const char* a;
    int32_t room;
    uint32_t k;
    int value;
    const char* want;
    bool same_record;
  };
  // Setting bit k needs k / 32 + 1 words: bit 64 needs 3, so capacity 1 is replaced while 3 and 5
  // are kept. Clearing a bit above the length changes nothing. Clearing the top bit must drop all
  // leading zero words: 100000000 without bit 32 ends at length 0 with no sign.
  const Case cases[] = {
      {"-5", 1, 64, 1, "-10000000000000005", false},
      {"-5", 3, 64, 1, "-10000000000000005", true},
      {"-5", 5, 64, 1, "-10000000000000005", true},
      {"-12345678ffffffff", 2, 200, 1, "-1000000000000000000000000000000000012345678ffffffff", false},
      {"100000000", 2, 32, 0, "0", true},
      {"-100000000", 2, 32, 0, "0", true},
      {"10000000001", 2, 40, 0, "1", true},
      {"1000000000000000000000001", 3, 32, 1, "1000000000000000100000001", true},
      {"5", 1, 1, 1, "7", true},
      {"-5", 1, 0, 0, "-4", true},
      {"0", 0, 0, 1, "1", false},
      {"0", 2, 33, 1, "200000000", true},
      {"5", 4, 100, 0, "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + ", capacity " + std::to_string(c.room) + ", bit " + std::to_string(c.k) +
                 (c.value ? " set" : " cleared"));
    seams::clear_errors();
    Bn a = make(c.a, c.room);
    bignum* before = a.get();
    bignum* got = bn_set_bit(a.get(), c.k, c.value);
    ASSERT_NE(got, nullptr);
    if (got != before) {
      // The old record was released by the call; the holder must not release it again.
      *a.slot() = got;
    }
    EXPECT_TRUE(holds(got, c.want));
    EXPECT_EQ(got == before, c.same_record);
    EXPECT_TRUE(seams::errors().empty());
  }
}

}  // namespace
