// OpenSSL's DES as the oracle of the DES engine and triple-DES key tests.
#ifndef TZ_TESTS_CRYPTO_DES_DES_TEST_SUPPORT_H
#define TZ_TESTS_CRYPTO_DES_DES_TEST_SUPPORT_H

#ifdef TZ_HAVE_OPENSSL

#include <cstring>

#include "support/test_data.h"

// The low-level DES interface is deprecated in OpenSSL 3 but is the plainest oracle here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

namespace des_test {

// OpenSSL's answer for `key` (1 to 3 keys of 8 bytes), ECB when iv is empty.
inline test_data::Bytes openssl_des(bool encrypt, const test_data::Bytes& key, const test_data::Bytes& iv,
                                    const test_data::Bytes& in) {
  DES_key_schedule ks[3];
  int count = static_cast<int>(key.size() / 8);
  for (int i = 0; i < count; ++i) {
    DES_cblock block;
    std::memcpy(block, key.data() + 8 * i, 8);
    DES_set_key_unchecked(&block, &ks[i]);
  }
  DES_key_schedule& k3 = ks[count == 3 ? 2 : 0];
  int enc = encrypt ? DES_ENCRYPT : DES_DECRYPT;
  test_data::Bytes out(in.size());
  if (iv.empty()) {
    for (size_t at = 0; at < in.size(); at += 8) {
      DES_cblock src, dst;
      std::memcpy(src, in.data() + at, 8);
      if (count == 1) DES_ecb_encrypt(&src, &dst, &ks[0], enc);
      else DES_ecb3_encrypt(&src, &dst, &ks[0], &ks[1], &k3, enc);
      std::memcpy(out.data() + at, dst, 8);
    }
  } else {
    DES_cblock chain;
    std::memcpy(chain, iv.data(), 8);
    if (count == 1)
      DES_ncbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks[0], &chain, enc);
    else
      DES_ede3_cbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks[0], &ks[1], &k3,
                           &chain, enc);
  }
  return out;
}

}  // namespace des_test

#endif

#endif
