/*
 * Converts records to and from GMP integers, least significant word first, and compares results by
 * value after checking that they are normalised.
 */
#include "tests/crypto/bignum/bn_gmp_support.h"

#ifdef TZ_HAVE_GMP

#include <cstdint>
#include <utility>
#include <vector>

namespace bn_test {

mpz_class value_of(const bignum* a) {
  mpz_class v;
  mpz_import(v.get_mpz_t(), size_t(a->length), -1, sizeof(uint32_t), 0, 0, a->words);
  if (a->sign) v = -v;
  return v;
}

Bn record_of(const mpz_class& v) {
  // Zero counts as one bit, so one word is allocated; mpz_export then writes none and the resize
  // leaves it empty.
  std::vector<uint32_t> words((mpz_sizeinbase(v.get_mpz_t(), 2) + 31) / 32);
  size_t count = 0;
  mpz_export(words.data(), &count, -1, sizeof(uint32_t), 0, 0, v.get_mpz_t());
  words.resize(count);
  // mpz_export ignores the sign, so it is passed separately.
  return from_words(sgn(v) < 0, std::move(words));
}

std::string hex_of(const mpz_class& v) { return v.get_str(16); }

::testing::AssertionResult equals(const bignum* got, const mpz_class& want) {
  ::testing::AssertionResult ok = normalised(got);
  if (!ok) return ok << " (expected " << hex_of(want) << ")";
  if (value_of(got) != want)
    return ::testing::AssertionFailure() << "got " << show(got) << ", expected " << hex_of(want);
  return ::testing::AssertionSuccess();
}

}  // namespace bn_test

#endif  // TZ_HAVE_GMP
