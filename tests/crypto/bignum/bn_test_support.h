// What the bignum tests share: an owning holder that doubles as a result slot, records built
// and shown from their words (so no test depends on the text routines it may be checking), the
// normalisation check, the two limb paths, the check of a routine in every slot form, counting
// byte sources, and random operand shapes.
#ifndef TZ_TESTS_CRYPTO_BIGNUM_BN_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_BIGNUM_BN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"

namespace bn_test {

// Owns one record (or none) and releases it; slot() lends its address as a result slot, so a
// record that a routine replaces or creates there is owned here afterwards.
class Bn {
 public:
  Bn() = default;
  explicit Bn(bignum* p) : p_(p) {}
  ~Bn() { bn_free(p_); }
  Bn(Bn&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Bn& operator=(Bn&& other) noexcept {
    if (this != &other) {
      bn_free(p_);
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  Bn(const Bn&) = delete;
  Bn& operator=(const Bn&) = delete;

  bignum* get() const { return p_; }
  bignum* operator->() const { return p_; }
  bignum** slot() { return &p_; }

 private:
  bignum* p_ = nullptr;
};

// Words before the length are the magnitude, least significant first; the words from the length
// up to the capacity are filled with a marker, so that a routine which reads them as zeros fails.
constexpr uint32_t kStale = 0xA5C3F00Du;

// A record of capacity max(words.size(), room) holding the given magnitude (top zero words
// dropped) and sign.
Bn from_words(int sign, std::vector<uint32_t> words, int32_t room = 0);

// The same from signed hex text ("-1f", "0").
std::vector<uint32_t> words_of_hex(const std::string& hex);
Bn make(const std::string& signed_hex, int32_t room = 0);
// The length of the record make() builds.
int32_t length_of(const std::string& signed_hex);

// Signed hex of a machine integer, as make() reads it.
std::string hex_of(int64_t v);

// The first `count` words of the magnitude, zeros past its length.
std::vector<uint32_t> words_of(const bignum* a, size_t count);

// Signed hex read straight from the record's words ("-1f", "0"); a record that is not normalised
// shows its header as well.
std::string show(const bignum* a);

// Length within 0..capacity, sign 0 or 1, a nonzero top word, and zero non-negative.
::testing::AssertionResult normalised(const bignum* a);

// Normalised and equal to the signed hex value.
::testing::AssertionResult holds(const bignum* a, const std::string& signed_hex);

// bn_to_text into a buffer it obtains, released here; "(null)" when it fails.
std::string text_of(const bignum* a, int radix);

using Binary = std::function<bignum*(const bignum*, const bignum*, bignum**)>;

// Runs op(a, b) with a new record, then with the slot holding a, then b, each copy having exactly
// `room` words (at least its own length): the result must land in that very record.
void check_slot_forms(const char* what, const Binary& op, const std::string& a_hex, const std::string& b_hex,
                      const std::string& want, int32_t room, bool slot_may_hold_b = true);

// Byte sources for the routines that draw through a function; both count what they hand out.
// The scripted one hands out its bytes, then `fill` for ever, each with `junk` in the bits above
// the byte, which the routine must ignore. The sound one hands out bytes of its own generator.
void script_bytes(std::vector<uint8_t> bytes, uint8_t fill, int junk);
int scripted_byte();
void seed_sound_bytes(uint64_t seed);
int sound_byte();
// Bytes handed out since the last script_bytes or seed_sound_bytes.
size_t bytes_drawn();

// A length in words up to `most`: 0 and 1 come often, the rest spread over 2 to `most`.
int random_length(std::mt19937_64& rng, int most);

// A magnitude of exactly `length` words: random words, all-ones words, long runs of equal bits,
// words of all zeros or all ones, or a top word of 1 or with its top bit set (the two extreme
// normalising shifts of a divisor).
std::vector<uint32_t> random_magnitude(std::mt19937_64& rng, int length);

struct Path {
  bn_internal::limb_path path;
  const char* name;
};
// The 32-bit and the 64-bit limb paths (the second falls back to the first where the build has
// no 128-bit products), the kernel sets this processor runs, and the public routines, which
// choose by size.
const std::vector<Path>& limb_paths();

// bn_mul, bn_div and bn_div_long on one path.
bignum* mul(const Path& p, const bignum* a, const bignum* b, bignum** slot);
bignum* div(const Path& p, const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot);
int div_long(const Path& p, int want_remainder, bignum* x, bignum* y, bignum** q_slot);

}  // namespace bn_test

#endif
