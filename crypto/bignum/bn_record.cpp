// The bignum record: the result slot, copies, one-word values and the bit routines.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/bignum/limbs/bn_limbs.h"
#include "crypto/crypto.h"

using bn_internal::normalise;
using bn_internal::record_bytes;

namespace {

// Records are wiped on release: they may hold private exponents and primes.
void release(bignum* a) {
  crypto_wipe(a, static_cast<size_t>(record_bytes(a->capacity)));
  std::free(a);
}

bignum* allocate(int32_t words) {
  // Negative counts are refused first; the second test stops a byte count that the cast below
  // would cut short.
  if (words < 0 || record_bytes(words) > SIZE_MAX) return nullptr;
  auto* a = static_cast<bignum*>(std::malloc(static_cast<size_t>(record_bytes(words))));
  if (a == nullptr) return nullptr;
  // The words stay uninitialised, and length 0 makes the record read as zero until a caller fills
  // them and raises it.
  a->capacity = words;
  a->sign = 0;
  a->length = 0;
  return a;
}

int count_trailing_zeros(uint32_t w) {
  int n = 0;
  // Needs a non-zero w, or the loop would never end; bn_lowest_bit tests the word first.
  while ((w & 1) == 0) {
    w >>= 1;
    ++n;
  }
  return n;
}

// Bit counts can pass the result type: 2^26 words hold 2^31 bits, one more than INT32_MAX.
int32_t clamp(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

bignum* bn_reserve(bignum** slot, int32_t words) {
  if (words < 0) {  // a size computed from lengths that did not fit
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  if (slot != nullptr && *slot != nullptr && (*slot)->capacity >= words) {
    bignum* a = *slot;
    a->sign = 0;
    a->length = 0;
    return a;
  }
  bignum* a = allocate(words);
  if (a == nullptr) {
    crypto_error(CRYPTO_ERR_NO_MEMORY);
    return nullptr;
  }
  if (slot != nullptr) {
    // Released only once the new record exists, so a failed allocation leaves the slot as it was.
    if (*slot != nullptr) release(*slot);
    *slot = a;
  }
  return a;
}

bignum* bn_dup(const bignum* a) {
  bignum* copy = allocate(a->capacity);
  if (copy != nullptr) std::memcpy(copy, a, static_cast<size_t>(record_bytes(a->capacity)));
  return copy;
}

void bn_free(bignum* a) {
  if (a != nullptr) release(a);
}

void bn_set_word(bignum* a, uint32_t value, int mode) {
  uint32_t magnitude = value;
  int32_t sign = mode < 0 ? 1 : 0;
  // Mode 0 reads value as two's complement: 0xFFFFFFFB becomes magnitude 5 with sign 1, while a
  // positive mode keeps 4294967291.
  if (mode == 0 && (value & 0x80000000u) != 0) {
    magnitude = 0u - value;
    sign = 1;
  }
  if (magnitude == 0 || a->capacity < 1) {
    a->length = 0;
    a->sign = 0;
    return;
  }
  a->words[0] = magnitude;
  a->length = 1;
  a->sign = sign;
}

int32_t bn_get_word(const bignum* a) {
  if (a->length == 0) return 0;
  // Only the lowest word counts, so larger magnitudes are cut modulo 2^32.
  const uint32_t w = a->sign == 1 ? 0u - a->words[0] : a->words[0];
  return static_cast<int32_t>(w);
}

// Read from the top word alone, as a record's length says where its top is.
int32_t bn_bit_length(const bignum* a) {
  if (a->length <= 0) return 0;
  return clamp(32 * static_cast<int64_t>(a->length - 1) +
               static_cast<int64_t>(bn_limbs::bit_length(&a->words[a->length - 1], 1)));
}

int32_t bn_lowest_bit(const bignum* a) {
  // Words {0, 8} give 32 + 3 = 35; a zero value falls through to -1.
  for (int32_t i = 0; i < a->length; ++i)
    if (a->words[i] != 0) return clamp(32 * static_cast<int64_t>(i) + count_trailing_zeros(a->words[i]));
  return -1;
}

int32_t bn_test_bit(const bignum* a, uint32_t k) {
  const uint32_t j = k / 32;
  if (j >= static_cast<uint32_t>(a->length)) return 0;
  return static_cast<int32_t>((a->words[j] >> (k % 32)) & 1);
}

// Growing releases a, so the caller must go on with the returned pointer; on failure a is
// untouched and still the caller's.
bignum* bn_set_bit(bignum* a, uint32_t k, int value) {
  const int32_t j = static_cast<int32_t>(k / 32);
  if (j >= a->length) {
    if (a->capacity < j + 1) {
      bignum* grown = allocate(j + 1);
      if (grown == nullptr) {
        crypto_error(CRYPTO_ERR_NO_MEMORY);
        return nullptr;
      }
      grown->sign = a->sign;
      grown->length = a->length;
      std::memcpy(grown->words, a->words, 4 * static_cast<size_t>(a->length));
      release(a);
      a = grown;
    }
    // Words past the old length may hold leftovers. With length 1 and k = 70, j is 2, so words 1
    // and 2 are cleared.
    for (int32_t i = a->length; i <= j; ++i) a->words[i] = 0;
    a->length = j + 1;
  }
  const uint32_t bit = 1u << (k % 32);
  if (value != 0) {
    a->words[j] |= bit;
  } else {
    a->words[j] &= ~bit;
    // Clearing can leave zero words on top, also when the record was just extended; setting a bit
    // cannot.
    normalise(a);
  }
  return a;
}
