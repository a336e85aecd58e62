// The MD5 oracle of the MD5 and entropy tests.
#ifndef TZ_TESTS_CRYPTO_RANDOM_RANDOM_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_RANDOM_RANDOM_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "crypto/random/md5.h"
#include "support/test_data.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace random_test {

// MD5 by OpenSSL's libcrypto when it is there, else by the engine under test.
inline test_data::Bytes reference_md5(const uint8_t* data, size_t length) {
  test_data::Bytes d(16);
#ifdef TZ_HAVE_OPENSSL
  unsigned int n = 0;
  EVP_Digest(data, length, d.data(), &n, EVP_md5(), nullptr);
#else
  md5_digest(nullptr, data, static_cast<uint32_t>(length), d.data());
#endif
  return d;
}

}  // namespace random_test

#endif
