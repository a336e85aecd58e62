// What the bignum tests against GMP share: records to and from GMP's numbers by their words, and
// the check of a result against GMP's.
#ifndef TZ_TESTS_CRYPTO_BIGNUM_BN_GMP_SUPPORT_H
#define TZ_TESTS_CRYPTO_BIGNUM_BN_GMP_SUPPORT_H

#ifdef TZ_HAVE_GMP

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace bn_test {

// The number the record's words and sign stand for, normalised or not.
mpz_class value_of(const bignum* a);

// A record of exactly the number's length.
Bn record_of(const mpz_class& v);

// Signed hex, as make() reads it.
std::string hex_of(const mpz_class& v);

// The number in n limbs of the limb layer, and the n lowest limbs of a non-negative number.
template <typename L>
mpz_class value_of_limbs(const L* x, size_t n) {
  mpz_class v;
  mpz_import(v.get_mpz_t(), n, -1, sizeof(L), 0, 0, x);
  return v;
}
template <typename L>
std::vector<L> limbs_of(const mpz_class& v, size_t n) {
  std::vector<L> all(mpz_sizeinbase(v.get_mpz_t(), 2) / (8 * sizeof(L)) + 1 + n, 0);
  mpz_export(all.data(), nullptr, -1, sizeof(L), 0, 0, v.get_mpz_t());
  all.resize(n);
  return all;
}

// Normalised and equal to `want`.
::testing::AssertionResult equals(const bignum* got, const mpz_class& want);

}  // namespace bn_test

#endif  // TZ_HAVE_GMP

#endif
