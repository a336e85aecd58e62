// What the bignum tests share: an owning holder that doubles as a result slot, records built
// and shown from their words (so no test depends on the text routines it may be checking), the
// normalisation check, and the two limb paths.
#ifndef TZ_TESTS_CRYPTO_BIGNUM_BN_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_BIGNUM_BN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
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

// Signed hex read straight from the record's words ("-1f", "0"); a record that is not normalised
// shows its header as well.
std::string show(const bignum* a);

// Length within 0..capacity, sign 0 or 1, a nonzero top word, and zero non-negative.
::testing::AssertionResult normalised(const bignum* a);

// Normalised and equal to the signed hex value.
::testing::AssertionResult holds(const bignum* a, const std::string& signed_hex);

struct Path {
  bn_internal::limb_path path;
  const char* name;
};
// The 32-bit and the 64-bit limb paths (the second falls back to the first where the build has
// no 128-bit products), and the public routines, which choose by size.
const std::vector<Path>& limb_paths();

// bn_mul, bn_div and bn_div_long on one path.
bignum* mul(const Path& p, const bignum* a, const bignum* b, bignum** slot);
bignum* div(const Path& p, const bignum* a, const bignum* b, bignum** q_slot, bignum** r_slot);
int div_long(const Path& p, int want_remainder, bignum* x, bignum* y, bignum** q_slot);

}  // namespace bn_test

#endif
