// What the MD5 and entropy tests share: hex for failure messages and an MD5 oracle.
#ifndef TZ_TESTS_CRYPTO_RANDOM_RANDOM_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_RANDOM_RANDOM_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/random/md5.h"

#ifdef TZ_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace random_test {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// MD5 by OpenSSL's libcrypto when it is there, else by the engine under test.
inline Bytes reference_md5(const uint8_t* data, size_t length) {
  Bytes d(16);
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
