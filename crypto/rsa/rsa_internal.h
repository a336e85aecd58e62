// Inside the RSA family: blob field sizes and the record slots of one call.
#ifndef TZ_CRYPTO_RSA_RSA_INTERNAL_H
#define TZ_CRYPTO_RSA_RSA_INTERNAL_H

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"

namespace rsa_internal {

enum blob_kind : uint8_t { crt_private = 16, plain_private = 17, public_key = 18 };

constexpr int header_bytes = 3;

// B from a blob's two size bytes.
inline int32_t blob_bits(const uint8_t* blob) { return static_cast<int32_t>(blob[1]) << 8 | blob[2]; }
// nb: the modulus and the private exponent.
constexpr int32_t modulus_bytes(int32_t bits) { return (bits + 7) / 8; }
// pb: each CRT field.
constexpr int32_t prime_bytes(int32_t bits) { return (bits + 15) / 16; }

// rsa_transform with the limb path chosen, so that tests can run each; rsa_transform takes
// limb_path::automatic.
int transform(const uint8_t* blob, uint8_t* data, bn_internal::limb_path path);

// Working records of one call, each reserved at its full size before the work starts so that no
// step replaces one. Each is handed out as a slot; bn_free wipes them all on the way out.
class record_slots {
 public:
  record_slots() = default;
  ~record_slots() {
    for (bignum* r : records_) bn_free(r);
  }
  record_slots(const record_slots&) = delete;
  record_slots& operator=(const record_slots&) = delete;

  // A slot holding a new zero record of `words` words. After a failure (reported by bn_reserve)
  // the slot holds null and ok() turns false.
  bignum** slot(int32_t words) {
    assert(count_ < sizeof records_ / sizeof records_[0]);
    bignum** s = &records_[count_++];
    if (bn_reserve(s, words) == nullptr) failed_ = true;
    return s;
  }
  bool ok() const { return !failed_; }

 private:
  bignum* records_[16] = {};
  size_t count_ = 0;
  bool failed_ = false;
};

}  // namespace rsa_internal

#endif
