// Comparison, addition, subtraction, multiplication and division on hand-picked edge cases, in
// every slot form the routines allow; products and divisions on both limb paths and through the
// public routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "support/seams.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace {

using bn_test::Bn;
using bn_test::check_slot_forms;
using bn_test::hex_of;
using bn_test::holds;
using bn_test::length_of;
using bn_test::limb_paths;
using bn_test::make;
using bn_test::Path;
using bn_test::show;

// Reduces a comparison result to -1, 0 or 1, for checks where only the sign of the result counts.
int sign_of(int v) { return (v > 0) - (v < 0); }

TEST(BnCmp, SignedAndMagnitude) {
  struct Case {
    const char* a;
    const char* b;
    int cmp_sign;
    int cmp_magnitude;  // exact: the length difference when the lengths differ
  };
  // Lengths count 32-bit words and zero has length 0. 2^64 takes three words, so against 5 the
  // magnitude result is 3 - 1 = 2, and zero against it gives 0 - 3 = -3. With equal lengths the
  // highest differing word decides, as in ffffffff00000000 against fffffffe00000001, where the
  // larger low word of the second must not matter.
  const Case cases[] = {
      {"10000000000000000", "5", 1, 2},
      {"-10000000000000000", "-5", -1, 2},
      {"-1", "-2", 1, -1},
      {"-3", "0", -1, 1},
      {"0", "0", 0, 0},
      {"5", "-5", 1, 0},
      {"-5", "5", -1, 0},
      {"0", "-10000000000000000", 1, -3},
      {"ffffffff00000000", "fffffffe00000001", 1, 1},
      {"100000001", "100000002", -1, -1},
      {"-100000001", "-100000002", 1, -1},
      {"80000000", "7fffffff", 1, 1},
  };
  for (const Case& c : cases) {
    Bn a = make(c.a), b = make(c.b);
    EXPECT_EQ(sign_of(bn_cmp(a.get(), b.get())), c.cmp_sign) << "bn_cmp(" << c.a << ", " << c.b << ")";
    // Swapping the operands must turn the sign around, which also catches a routine that favours
    // one side when the lengths differ.
    EXPECT_EQ(sign_of(bn_cmp(b.get(), a.get())), -c.cmp_sign) << "bn_cmp(" << c.b << ", " << c.a << ")";
    EXPECT_EQ(bn_cmp_magnitude(a.get(), b.get()), c.cmp_magnitude) << "bn_cmp_magnitude(" << c.a << ", " << c.b << ")";
  }
}

TEST(BnAddSub, SignsCarriesBorrowsAndSlotForms) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
    const char* difference;
  };
  // The rows cover each mix of signs, with zero on either side, and results that change length.
  // 2^64 - 1 falls from three words to two, so the top must be trimmed, while ffffffff + 1 grows
  // from one word to two. Where the signs differ, the sum is really a difference of magnitudes:
  // -2^64 + (2^64 - 1) gives -1.
  const Case cases[] = {
      {"0", "0", "0", "0"},
      {"-5", "5", "0", "-a"},
      {"5", "5", "a", "0"},
      {"-5", "-5", "-a", "0"},
      {"5", "7", "c", "-2"},
      {"-5", "-7", "-c", "2"},
      {"-5", "3", "-2", "-8"},
      {"7", "-5", "2", "c"},
      {"0", "7", "7", "-7"},
      {"0", "-7", "-7", "7"},
      {"ffffffff", "1", "100000000", "fffffffe"},
      {"10000000000000000", "1", "10000000000000001", "ffffffffffffffff"},
      {"10000000000000005", "10000000000000000", "20000000000000005", "5"},
      {"-10000000000000005", "-10000000000000000", "-20000000000000005", "-5"},
      {"-10000000000000000", "ffffffffffffffff", "-1", "-1ffffffffffffffff"},
      {"ffffffffffffffffffffffff", "1", "1000000000000000000000000", "fffffffffffffffffffffffe"},
      {"1", "-ffffffffffffffffffffffff", "-fffffffffffffffffffffffe", "1000000000000000000000000"},
  };
  for (const Case& c : cases) {
    // One word above the longer operand leaves a place for the carry. ffffffff and 1 have one word
    // each, and their sum needs 1 + 1 = 2.
    const int32_t room = std::max(length_of(c.a), length_of(c.b)) + 1;
    check_slot_forms("bn_add", bn_add, c.a, c.b, c.sum, room);
    check_slot_forms("bn_sub", bn_sub, c.a, c.b, c.difference, room);
  }
}

// The magnitude routines with the sign given apart, the slot holding an operand of exactly the
// room their contract asks: the longer length plus one for a sum, the longer length for a
// difference, the operand's length for a copy.
TEST(BnAddSub, MagnitudeRoutines) {
  struct Case {
    const char* routine;
    int sign;
    const char* a;
    const char* b;
    const char* want;
  };
  // The operands' own signs are ignored. For a sum or a copy, sign 1 makes the result negative: -3
  // and 4 add to -7. For a difference, sign 0 gives |a| - |b| and sign 1 the opposite, so 5 and 7
  // give -2 and then 2. Zero carries no minus, whatever sign is passed.
  const Case cases[] = {
      {"add", 1, "-3", "4", "-7"},
      {"add", 0, "-3", "-4", "7"},
      {"add", 1, "0", "0", "0"},
      {"add", 1, "0", "-5", "-5"},
      {"add", 1, "5", "0", "-5"},
      {"add", 0, "ffffffffffffffff", "-ffffffff", "100000000fffffffe"},
      {"sub", 0, "5", "7", "-2"},
      {"sub", 1, "5", "7", "2"},
      {"sub", 1, "7", "5", "-2"},
      {"sub", 0, "-7", "5", "2"},
      {"sub", 1, "5", "-5", "0"},
      {"sub", 0, "0", "7", "-7"},
      {"sub", 1, "0", "7", "7"},
      {"sub", 1, "7", "0", "-7"},
      {"sub", 0, "10000000000000005", "10000000000000000", "5"},
      {"sub", 1, "10000000000000000", "10000000000000005", "5"},
      {"sub", 0, "100000000", "ffffffff", "1"},
      {"copy", 1, "5", "0", "-5"},
      {"copy", 0, "-5", "0", "5"},
      {"copy", 1, "0", "0", "0"},
      {"copy", 1, "-123456789abcdef", "0", "-123456789abcdef"},
  };
  for (const Case& c : cases) {
    const std::string routine = c.routine;
    const int sign = c.sign;
    const int32_t longer = std::max(length_of(c.a), length_of(c.b));
    // Each lambda fixes the sign, which gives the routine the same three-argument shape as bn_add
    // and lets one checker serve all of them.
    if (routine == "add") {
      check_slot_forms(
          "bn_add_magnitudes",
          [sign](const bignum* a, const bignum* b, bignum** s) { return bn_add_magnitudes(sign, a, b, s); }, c.a, c.b,
          c.want, longer + 1);
    } else if (routine == "sub") {
      check_slot_forms(
          "bn_sub_magnitudes",
          [sign](const bignum* a, const bignum* b, bignum** s) { return bn_sub_magnitudes(sign, a, b, s); }, c.a, c.b,
          c.want, longer);
    } else {
      // A copy has one operand, so the lambda drops the second, and the "0" in the table's b
      // column is only a filler.
      check_slot_forms(
          "bn_copy_with_sign",
          [sign](const bignum* a, const bignum*, bignum** s) { return bn_copy_with_sign(sign, a, s); }, c.a, c.b,
          c.want, length_of(c.a), false);
    }
  }
}

TEST(BnMul, SignsCarriesAndSquares) {
  struct Case {
    const char* a;
    const char* b;
    const char* product;
  };
  // Operands of all one bits give the longest carries: (2^32 - 1)^2 = 2^64 - 2^33 + 1, which is
  // fffffffe00000001. The rows of two, three and five words carry the same pattern across word
  // borders, with both even and odd word counts.
  const Case cases[] = {
      {"0", "-5", "0"},
      {"-3", "4", "-c"},
      {"-3", "-4", "c"},
      {"ffffffff", "ffffffff", "fffffffe00000001"},
      {"ffffffffffffffff", "ffffffffffffffff", "fffffffffffffffe0000000000000001"},
      {"ffffffffffffffffffffffff", "ffffffffffffffffffffffff", "fffffffffffffffffffffffe000000000000000000000001"},
      {"100000000", "100000000", "10000000000000000"},
      {"-1", "-ffffffffffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffffffffffff"},
      {"ffffffffffffffffffffffffffffffffffffffff", "7", "6fffffffffffffffffffffffffffffffffffffff9"},
      {"123456789abcdef0fedcba987654321", "-fedcba9876543210", "-121fa00ad77d7423212849961ef529ccdeec6cd7a44a410"},
  };
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.a) + " x " + c.b);
      // The error list is shared by all cases, so it is emptied here to let the check at the end
      // speak for this case alone.
      seams::clear_errors();
      Bn a = make(c.a), b = make(c.b);
      for (bool swapped : {false, true}) {
        // Without a slot the routine makes a new record, which the holder takes over. Both orders
        // are tried because the product must not depend on which operand is the longer.
        Bn got(bn_test::mul(p, swapped ? b.get() : a.get(), swapped ? a.get() : b.get(), nullptr));
        EXPECT_TRUE(holds(got.get(), c.product)) << (swapped ? "b x a" : "a x b");
        // A product can fill all the words of both operands together, so its record has to have
        // that much room. A product of zero is exempt.
        if (got.get() != nullptr && got->length > 0) {
          EXPECT_GE(got->capacity, a->length + b->length);
        }
      }
      // A slot of exactly the room the product needs is reused, whatever its stale words held.
      const int32_t room = a->length + b->length;
      // The slot starts as -1, so a sign, length or word left over from it would show in the
      // result.
      Bn slot = make("-1", room);
      bignum* before = slot.get();
      // The same pointer must come back: the room is just enough, and a new record here would mean
      // the routine asks for more than it needs.
      EXPECT_EQ(bn_test::mul(p, a.get(), b.get(), slot.slot()), before);
      EXPECT_TRUE(holds(slot.get(), c.product)) << "into a slot of capacity " << room;
      // Rows with two equal texts are repeated with one record as both operands, which the calls
      // above, with two separate records, do not cover.
      if (std::string(c.a) == c.b) {
        Bn square(bn_test::mul(p, a.get(), a.get(), nullptr));
        EXPECT_TRUE(holds(square.get(), c.product)) << "squared, one record as both operands";
      }
      EXPECT_TRUE(holds(a.get(), c.a) && holds(b.get(), c.b)) << "an operand changed";
      EXPECT_TRUE(seams::errors().empty());
    }
  }
}

struct DivCase {
  const char* a;
  const char* b;
  const char* q;
  const char* r;
};

// Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 is -3 with
// remainder -1, and 7 / -2 is -3 with remainder 1. In the notes below, s is the left shift that
// brings the divisor's top bit to the top of its 32-bit word: 0 for ffffffff, 31 for 1. In
// 100000005 / 7 the dividend has two words but the quotient 24924925 only one.
const DivCase kDivCases[] = {
    {"7", "7", "1", "0"},
    {"-7", "7", "-1", "0"},
    {"5", "7", "0", "5"},
    {"-5", "7", "0", "-5"},
    {"-7", "2", "-3", "-1"},
    {"7", "-2", "-3", "1"},
    {"0", "5", "0", "0"},
    {"0", "-10000000000000000", "0", "0"},
    // One-word divisors: the quotient loses its top word; s = 0; s = 31.
    {"100000005", "7", "24924925", "2"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "ffffffff",
     "1000000010000000100000001000000010000000100000001", "0"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "1",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0"},
    {"-ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "-1",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0"},
    // Longer divisors: |a| below |b|, equal magnitudes, s = 0, s = 31.
    {"-10000000000000003", "1000000000000000000000000", "0", "-10000000000000003"},
    {"-10000000000000003", "10000000000000003", "-1", "0"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "80000000000000000000000000000001",
     "1ffffffffffffffffffffffff", "7ffffffe000000000000000000000000"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff", "1ffffffffffffffff", "80000000000000004000000000000000",
     "3fffffffffffffff"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff", "10000000000000000ffffffff", "ffffffffffffffff00000001",
     "fffffffe00000000"},
    // (2^31 - 1) x 2^96 / (2^95 + 1) needs the add-back step on 32-bit limbs, its 64-bit twin on
    // 64-bit limbs; 2^255 / (2^127 + 1) meets a first estimate of B on both.
    {"7fffffff000000000000000000000000", "800000000000000000000001", "fffffffd", "7fffffffffffffff00000003"},
    {"7fffffffffffffff000000000000000000000000000000000000000000000000",
     "800000000000000000000000000000000000000000000001", "fffffffffffffffd",
     "7fffffffffffffffffffffffffffffff0000000000000003"},
    {"8000000000000000000000000000000000000000000000000000000000000000", "80000000000000000000000000000001",
     "fffffffffffffffffffffffffffffffe", "2"},
    {"-8000000000000000000000000000000000000000000000000000000000000000", "80000000000000000000000000000001",
     "-fffffffffffffffffffffffffffffffe", "-2"},
    {"80000000000000000000000000000000", "-8000000000000001", "-fffffffffffffffe", "2"},
};

// Where a slot points: nowhere, at a new holder, or at the record of a or of b.
enum class Slot { none, fresh, a, b };

// Runs each division with its results going to new records, to the operands' own records, or to
// just one of the two results. A result stored in an operand's record overwrites an input, so the
// routine must be done reading that input by then.
TEST(BnDiv, QuotientAndRemainderInEverySlotForm) {
  struct Form {
    const char* name;
    Slot q;
    Slot r;
  };
  // No form puts both results in one record, since one would overwrite the other. The form without
  // any slot is an error and has its own test.
  const Form forms[] = {
      {"both", Slot::fresh, Slot::fresh},
      {"quotient only", Slot::fresh, Slot::none},
      {"remainder only", Slot::none, Slot::fresh},
      {"q in a", Slot::a, Slot::fresh},
      {"q in b", Slot::b, Slot::fresh},
      {"r in a", Slot::fresh, Slot::a},
      {"r in b", Slot::fresh, Slot::b},
      {"q in a, r in b", Slot::a, Slot::b},
      {"q in b, r in a", Slot::b, Slot::a},
      {"only q, in a", Slot::a, Slot::none},
      {"only q, in b", Slot::b, Slot::none},
      {"only r, in a", Slot::none, Slot::a},
      {"only r, in b", Slot::none, Slot::b},
  };
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    for (const DivCase& c : kDivCases) {
      // Room for the quotient (length of a) and the remainder (length of b) in either record.
      const int32_t room = std::max(length_of(c.a), length_of(c.b));
      for (const Form& f : forms) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + ", " + f.name);
        seams::clear_errors();
        // Built anew for each form, because the forms that store into a or b destroy the operands.
        Bn a = make(c.a, room), b = make(c.b, room), q_fresh, r_fresh;
        // Hands out the address of the holder's pointer and not the record, so that the routine
        // can put a new record there. A null return means that this result is not wanted.
        auto slot_for = [&](Slot s, Bn& fresh) -> bignum** {
          switch (s) {
            case Slot::none:
              return nullptr;
            case Slot::fresh:
              return fresh.slot();
            case Slot::a:
              return a.slot();
            case Slot::b:
              return b.slot();
          }
          return nullptr;
        };
        bignum** q_slot = slot_for(f.q, q_fresh);
        bignum** r_slot = slot_for(f.r, r_fresh);
        // Noted before the call to tell reuse from replacement. Both stay null for results that
        // are not wanted or that go to an empty holder.
        bignum* q_before = q_slot ? *q_slot : nullptr;
        bignum* r_before = r_slot ? *r_slot : nullptr;
        bignum* got = bn_test::div(p, a.get(), b.get(), q_slot, r_slot);
        ASSERT_NE(got, nullptr);
        // The remainder's record is the one returned when a remainder is asked for, otherwise the
        // quotient's. The slots are read after the call because it may have filled them.
        EXPECT_EQ(got, r_slot ? *r_slot : *q_slot) << "the record returned";
        if (q_slot) {
          EXPECT_TRUE(holds(*q_slot, c.q)) << "quotient";
          if (q_before) {
            EXPECT_EQ(*q_slot, q_before) << "the quotient's slot of capacity " << room << " was replaced";
          }
        }
        if (r_slot) {
          EXPECT_TRUE(holds(*r_slot, c.r)) << "remainder";
          if (r_before) {
            EXPECT_EQ(*r_slot, r_before) << "the remainder's slot of capacity " << room << " was replaced";
          }
        }
        // An operand has to be intact only if neither result was sent to its record.
        if (f.q != Slot::a && f.r != Slot::a) {
          EXPECT_TRUE(holds(a.get(), c.a)) << "a changed";
        }
        if (f.q != Slot::b && f.r != Slot::b) {
          EXPECT_TRUE(holds(b.get(), c.b)) << "b changed";
        }
        EXPECT_TRUE(seams::errors().empty());
      }
    }
  }
}

TEST(BnDiv, ByZeroOrWithoutSlotsFailsAndTouchesNothing) {
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    Bn a = make("123456789abcdef"), zero = make("0", 2), q = make("-5"), r = make("6"), none;
    bignum* q_before = q.get();
    bignum* r_before = r.get();
    seams::clear_errors();
    // The same refusal with both slots, with the quotient's alone and with the remainder's alone.
    // Each call reports one error of its own, hence three entries, and the empty holder must stay
    // empty.
    EXPECT_EQ(bn_test::div(p, a.get(), zero.get(), q.slot(), r.slot()), nullptr);
    EXPECT_EQ(bn_test::div(p, a.get(), zero.get(), none.slot(), nullptr), nullptr);
    EXPECT_EQ(bn_test::div(p, a.get(), zero.get(), nullptr, none.slot()), nullptr);
    EXPECT_EQ(seams::errors(), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(q.get(), q_before);
    EXPECT_EQ(r.get(), r_before);
    EXPECT_TRUE(holds(q.get(), "-5") && holds(r.get(), "6") && holds(a.get(), "123456789abcdef"));
    EXPECT_EQ(none.get(), nullptr);

    // The divisor here is the record holding 6, so the missing slots are the only reason to fail,
    // and the error code differs from that of a zero divisor.
    seams::clear_errors();
    EXPECT_EQ(bn_test::div(p, a.get(), r.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(seams::errors(), std::vector<int>{-5});
  }
  // The same refusal through the public routine, which takes no path argument.
  seams::clear_errors();
  Bn a = make("7"), b = make("2");
  EXPECT_EQ(bn_div(a.get(), b.get(), nullptr, nullptr), nullptr);
  EXPECT_EQ(seams::errors(), std::vector<int>{-5});
}

// Records built by the layout with zero words above their value: the division sees the value,
// as it does in the same records without those words, and a divisor of zero words only is
// refused. The dividend's zero words matter as well: they would make it look larger.
TEST(BnDiv, RecordsWithZeroWordsAtTheTop) {
  struct Case {
    const char* a;
    int a_zeros;
    const char* b;
    int b_zeros;
  };
  // The numbers of zero words are chosen to mislead a test of the stored lengths. 5 with two zero
  // words is three words long, just like 100000000 with one, though their values need one word and
  // two. The same holds for 9 against 9, where the stored lengths are 2 and 1 but the values are
  // equal.
  const Case cases[] = {
      {"123456789abcdef", 1, "7", 1},  // one word, taken as two
      {"123456789abcdef0123456789abcdef", 0, "200000001", 2},
      {"-fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210", 1,
       "123456789abcdef0123456789abcdef1", 1},  // enough words for the 64-bit limbs
      {"5", 2, "100000000", 1},  // below the divisor only once the zeros are dropped
      {"9", 1, "9", 0},
      {"-123456789abcdef", 1, "123456789abcdef", 2},
      {"0", 2, "3", 1},
  };
  // The record of `hex` with `zeros` zero words above its length, and one word more room.
  auto padded = [](const char* hex, int zeros) {
    // Raising the length over words set to zero gives a record that breaks the usual rule that the
    // top word is not zero. The value stays the same. The spare word is left above the length.
    Bn r = make(hex, length_of(hex) + zeros + 1);
    for (int i = 0; i < zeros; ++i) r->words[r->length++] = 0;
    return r;
  };
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b);
      seams::clear_errors();
      Bn a = padded(c.a, c.a_zeros), b = padded(c.b, c.b_zeros), q, r;
      // The expected results come from the same path, run on the same values without the extra
      // words, so the table needs no quotients or remainders.
      Bn plain_a = make(c.a), plain_b = make(c.b), want_q, want_r;
      ASSERT_NE(bn_test::div(p, plain_a.get(), plain_b.get(), want_q.slot(), want_r.slot()), nullptr);
      EXPECT_NE(bn_test::div(p, a.get(), b.get(), q.slot(), r.slot()), nullptr);
      EXPECT_TRUE(holds(q.get(), show(want_q.get()))) << "quotient";
      EXPECT_TRUE(holds(r.get(), show(want_r.get()))) << "remainder";

      // bn_div_long, with the quotient where it is defined.
      const bool quotient = bn_cmp_magnitude(plain_a.get(), plain_b.get()) > 0;
      // bn_div_long works inside its operands, leaving the remainder in x and a shifted divisor in
      // y, so it needs records of its own and cannot share those used above.
      Bn x = padded(c.a, c.a_zeros), y = padded(c.b, c.b_zeros), want_x = padded(c.a, 0), want_y = padded(c.b, 0);
      // Emptied so that the quotients checked below can only come from bn_div_long and not from
      // the division before.
      q = Bn();
      want_q = Bn();
      ASSERT_EQ(bn_test::div_long(p, 1, want_x.get(), want_y.get(), quotient ? want_q.slot() : nullptr), 0);
      EXPECT_EQ(bn_test::div_long(p, 1, x.get(), y.get(), quotient ? q.slot() : nullptr), 0);
      // A zero remainder keeps x's sign, so sign, length and words are compared.
      EXPECT_EQ(x->sign, want_x->sign) << "remainder's sign";
      EXPECT_EQ(bn_test::words_of(x.get(), size_t(x->length)), bn_test::words_of(want_x.get(), size_t(want_x->length)))
          << "remainder of bn_div_long";
      EXPECT_TRUE(holds(y.get(), show(want_y.get()))) << "divisor afterwards";
      if (quotient) {
        EXPECT_TRUE(holds(q.get(), show(want_q.get()))) << "quotient of bn_div_long";
      }
      EXPECT_TRUE(seams::errors().empty());
    }

    // Zero words only: division by zero, nothing touched.
    for (int zeros : {1, 2}) {
      // Such a divisor has a length of 1 or 2 but the value 0, so a test for length 0 alone would
      // let it through.
      seams::clear_errors();
      Bn a = make("123456789abcdef", 3), zero = padded("0", zeros), q = make("-5"), r = make("6");
      const bignum* q_before = q.get();
      const bignum* r_before = r.get();
      EXPECT_EQ(bn_test::div(p, a.get(), zero.get(), q.slot(), r.slot()), nullptr);
      // bn_div_long reports the refusal by returning -1, where the division above returns null.
      // Both add the same code to the error list.
      EXPECT_EQ(bn_test::div_long(p, 1, a.get(), zero.get(), q.slot()), -1);
      EXPECT_EQ(seams::errors(), (std::vector<int>{-1, -1}));
      EXPECT_EQ(q.get(), q_before);
      EXPECT_EQ(r.get(), r_before);
      EXPECT_TRUE(holds(q.get(), "-5") && holds(r.get(), "6") && holds(a.get(), "123456789abcdef"));
      // The refused divisor keeps its zero words: not even its length may be trimmed.
      EXPECT_EQ(zero->length, zeros);
    }
  }
}

// bn_div_long on its own: the remainder keeps x's sign, y ends shifted so that its top bit is
// set, and a quotient record is exactly as long as the quotient.
TEST(BnDivLong, WorkingRecordsAfterTheDivision) {
  struct Case {
    const char* x;
    const char* y;
    const char* q;  // null: |x| is not above |y|, no quotient asked for
    const char* r;
    const char* y_after;
  };
  // The divisor ends shifted by whole bits: 7 moves 29 places to e0000000, and 1ffffffffffffffff
  // moves 31 places to ffffffffffffffff80000000. This holds on both limb paths, and also in the
  // last two rows, where |x| is not above |y| and no quotient is formed. In those rows the
  // remainder is x itself, or zero when the two are equal.
  const Case cases[] = {
      {"7fffffff000000000000000000000000", "800000000000000000000001", "fffffffd", "7fffffffffffffff00000003",
       "800000000000000000000001"},
      {"-7fffffffffffffff000000000000000000000000000000000000000000000000",
       "800000000000000000000000000000000000000000000001", "fffffffffffffffd",
       "-7fffffffffffffffffffffffffffffff0000000000000003", "800000000000000000000000000000000000000000000001"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffff", "1ffffffffffffffff", "80000000000000004000000000000000",
       "3fffffffffffffff", "ffffffffffffffff80000000"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffff", "7", "249249249249249249249249249249249249249249249249", "0",
       "e0000000"},
      {"-123456789", "1000000000000000000000000", nullptr, "-123456789", "80000000000000000000000000000000"},
      {"12345678900000000", "12345678900000000", nullptr, "0", "91a2b3c48000000000000000"},
  };
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    for (const Case& c : cases) {
      for (bool want_remainder : {true, false}) {
        // Without a quotient or a remainder such a run would have no result to check, so the
        // quotient-only form is left out for these rows.
        if (!want_remainder && c.q == nullptr) continue;
        SCOPED_TRACE(std::string(c.x) + " / " + c.y + (want_remainder ? "" : ", quotient only"));
        seams::clear_errors();
        // Both records get one word more than their values need, which leaves a place for the bits
        // that the shift moves out of the dividend's top word.
        Bn x = make(c.x, length_of(c.x) + 1), y = make(c.y, length_of(c.y) + 1), q;
        EXPECT_EQ(bn_test::div_long(p, want_remainder, x.get(), y.get(), c.q ? q.slot() : nullptr), 0);
        if (c.q) {
          EXPECT_TRUE(holds(q.get(), c.q)) << "quotient";
          if (q.get()) {
            // The quotient's record is sized after its true length, with no spare word for a
            // leading digit that turned out to be zero.
            EXPECT_EQ(q->capacity, q->length) << "quotient record's room";
          }
        }
        // When no remainder is asked for, what x holds afterwards is left open, so nothing is
        // checked about it.
        if (want_remainder) {
          // A zero remainder keeps x's sign too, so only the magnitude and the sign are compared.
          EXPECT_EQ(show(x.get()), c.r) << "remainder";
        }
        EXPECT_TRUE(holds(y.get(), c.y_after)) << "divisor afterwards";
        EXPECT_TRUE(seams::errors().empty());
      }
    }
  }
}

TEST(BnWords, DivideByWordAndShiftLeft) {
  // Word 0 is the lowest, so {5, 1} stands for 2^32 + 5 = 4294967301, which is 7 * 613566757 + 2.
  // The third argument of the routine is the index of the top word and not a count, so 1 covers
  // two words, and the marker in w[2] must survive. Source and target are the same array, which
  // the routine has to allow.
  uint32_t w[3] = {5, 1, 0xDEAD};
  EXPECT_EQ(words_div_word(w, w, 1, 7), 2u) << "(2^32 + 5) mod 7";
  EXPECT_EQ(w[0], 0x24924925u);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[2], 0xDEADu) << "a word above the top was written";
  // A top of -1 means that there are no words: the remainder is 0 and nothing is stored.
  EXPECT_EQ(words_div_word(w, w, -1, 7), 0u);
  EXPECT_EQ(w[0], 0x24924925u) << "a negative top wrote";

  // Here the word above the top is written, unlike in the division. Shifting by 1 turns 80000001
  // into 2 and carries a 1, ffffffff becomes fffffffe plus that carry, and its own top bit lands
  // in s[2] in place of the marker. The caller must therefore have one word of room above the top.
  uint32_t s[3] = {0x80000001u, 0xFFFFFFFFu, 0xDEAD};
  words_shift_left(s, 1, 1);
  EXPECT_EQ(s[0], 2u);
  EXPECT_EQ(s[1], 0xFFFFFFFFu);
  EXPECT_EQ(s[2], 1u);
  // Starts from the words 2 and ffffffff. The 2 leaves its word and arrives as the low bit of
  // s[1], and s[2] gets ffffffff >> 1. The 1 that s[2] held is replaced and not merged.
  words_shift_left(s, 1, 31);
  EXPECT_EQ(s[0], 0u);
  EXPECT_EQ(s[1], 0x80000001u);
  EXPECT_EQ(s[2], 0x7FFFFFFFu);
  words_shift_left(s, -1, 4);
  EXPECT_EQ(s[0], 0u);
  // Word 0 was already 0 before the previous call, which proves nothing about a store, so the call
  // is repeated over a 9.
  s[0] = 9;
  words_shift_left(s, -1, 4);
  EXPECT_EQ(s[0], 0u) << "a negative top stores 0 in word 0";
}

// Every pair in -30..30 against the machine's own truncating division.
TEST(BnArith, SmallRangeAgreesWithIntArithmetic) {
  // C++ division also truncates toward zero and gives the remainder the dividend's sign, so / and
  // % can serve as the reference: -30 / 7 is -4 with remainder -2. The range covers 61 * 61 pairs,
  // with each mix of signs, zeros and equal magnitudes.
  for (const Path& p : limb_paths()) {
    SCOPED_TRACE(p.name);
    for (int x = -30; x <= 30; ++x) {
      for (int y = -30; y <= 30; ++y) {
        SCOPED_TRACE(std::to_string(x) + " and " + std::to_string(y));
        Bn a = make(hex_of(x)), b = make(hex_of(y));
        EXPECT_EQ(sign_of(bn_cmp(a.get(), b.get())), sign_of(x - y));
        Bn sum(bn_add(a.get(), b.get(), nullptr)), difference(bn_sub(a.get(), b.get(), nullptr));
        Bn product(bn_test::mul(p, a.get(), b.get(), nullptr));
        EXPECT_TRUE(holds(sum.get(), hex_of(x + y)));
        EXPECT_TRUE(holds(difference.get(), hex_of(x - y)));
        EXPECT_TRUE(holds(product.get(), hex_of(x * y)));
        // A zero divisor is undefined for int as well, and its refusal is tested above.
        if (y != 0) {
          Bn q, r;
          const bignum* returned = bn_test::div(p, a.get(), b.get(), q.slot(), r.slot());
          EXPECT_EQ(returned, r.get());
          EXPECT_TRUE(holds(q.get(), hex_of(x / y)));
          EXPECT_TRUE(holds(r.get(), hex_of(x % y)));
        }
        // Stops at the first pair that fails, since one fault would otherwise be reported for
        // thousands of pairs.
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
