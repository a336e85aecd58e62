// What the bignum tests against GMP share: records to and from GMP's numbers by their words, and
// the check of a result against GMP's.
#ifndef TZ_TESTS_CRYPTO_BIGNUM_BN_GMP_SUPPORT_H
#define TZ_TESTS_CRYPTO_BIGNUM_BN_GMP_SUPPORT_H

#ifdef TZ_HAVE_GMP

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto/bignum/bignum.h"
#include "tests/crypto/bignum/bn_test_support.h"

namespace bn_test {

// The number the record's words and sign stand for, normalised or not.
mpz_class value_of(const bignum* a);

// A record of exactly the number's length.
Bn record_of(const mpz_class& v);

// Signed hex, as make() reads it.
std::string hex_of(const mpz_class& v);

// Normalised and equal to `want`.
::testing::AssertionResult equals(const bignum* got, const mpz_class& want);

}  // namespace bn_test

#endif  // TZ_HAVE_GMP

#endif
